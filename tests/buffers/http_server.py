# A loopback HTTP(S) server for the HTTP client tests. Prints its port on the first line, then
# serves until its standard input closes. Every request is recorded; GET /log returns the
# records as JSON lines.
import http.server, json, os, socketserver, ssl, sys, threading, time

# A 6 x 2 opaque red PNG, written here so the server needs nothing beyond the standard library.
def png(width, height, rgba):
    import struct, zlib
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes(rgba) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
IMAGE = png(6, 2, (255, 0, 0, 255))

records = []
lock = threading.Lock()
release = threading.Event()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def reply(self, code, body, headers=()):
        self.send_response(code)
        self.send_header('Content-Length', str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        path = self.path
        if path != '/log':
            with lock:
                records.append({'method': self.command, 'path': path, 'headers': dict(self.headers.items()),
                                'body': body.hex()})
        if path == '/log':
            with lock:
                out = '\n'.join(json.dumps(r) for r in records).encode()
            self.reply(200, out)
        elif path == '/hello':
            self.reply(200, b'hello from loopback', [('X-Test', 'one')])
        elif path == '/image.png':
            self.reply(200, IMAGE)
        elif path == '/404':
            self.reply(404, b'nothing here')
        elif path == '/empty':
            self.reply(200, b'')
        elif path == '/chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            for piece in (b'chunk-one;', b'chunk-two;', b'end'):
                self.wfile.write(b'%x\r\n%s\r\n' % (len(piece), piece))
                self.wfile.flush()
                time.sleep(0.05)
            self.wfile.write(b'0\r\n\r\n')
        elif path == '/slow':
            self.send_response(200)
            self.send_header('Content-Length', str(8 * 4096))
            self.end_headers()
            for k in range(8):
                self.wfile.write(bytes([65 + k]) * 4096)
                self.wfile.flush()
                time.sleep(0.15)
        elif path == '/hold':
            release.wait(20)
            self.reply(200, b'held')
        elif path == '/release':
            release.set()
            self.reply(200, b'released')
        elif path == '/to-file':
            self.reply(302, b'', [('Location', 'file:///etc/hostname')])
        elif path.startswith('/redirect/'):
            # /redirect/CODE/NAME answers CODE, sending the client on to /landed/CODE/NAME.
            self.reply(int(path.split('/')[2]), b'', [('Location', '/landed/' + path[len('/redirect/'):])])
        elif path == '/to-hello':
            self.reply(302, b'', [('Location', '/hello')])
        elif path == '/huge':
            self.send_response(200)
            self.send_header('Content-Length', str(10 << 30))
            self.end_headers()
            try:
                for _ in range(64):
                    self.wfile.write(b'x' * 65536)
            except OSError:
                pass
            self.close_connection = True
        elif path == '/bare-lf':
            self.wfile.write(b'HTTP/1.1 200 OK\nContent-Length: 2\nX-Test: lf\n\nok')
            self.close_connection = True
        elif path == '/stall':
            self.wfile.write(b'HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01')
            self.wfile.flush()
            release.wait(20)
            self.close_connection = True
        else:
            self.reply(200, b'echo:' + body)
    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(('127.0.0.1', 0), Handler)
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
