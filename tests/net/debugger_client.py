# A remote-debugger client for the tests: the login with the run's token, request packets and
# readers for the replies. Run under /usr/bin/python3 beside the engine.
import socket
import struct
import time

MAGIC = 0xBE11C0DE
GREETING = b'Morvane net 1.0 \x01\x00'
LOGIN = struct.pack('<IIII', 0x4D52564E, 0x4C4F4731, 16, 0)
ACCEPT = struct.pack('<III', 0x4D52564E, 0x41434B31, 12)
GOODBYE = b'BYEBYE'


def read_token_file(path, wait=10.0):
    end = time.time() + wait
    while time.time() < end:
        try:
            with open(path) as f:
                fields = dict(line.split() for line in f if line.strip())
            if 'token' in fields and 'port' in fields:
                return int(fields['port']), bytes.fromhex(fields['token'])
        except (OSError, ValueError):
            pass
        time.sleep(0.02)
    raise RuntimeError('no token file')


def recv_exact(s, n):
    got = b''
    while len(got) < n:
        chunk = s.recv(n - len(got))
        if not chunk:
            break
        got += chunk
    return got


def closed(s):
    try:
        return s.recv(1) == b''
    except (ConnectionResetError, socket.timeout):
        return True


class Client:
    def __init__(self, port, token, login_extra=None):
        self.s = socket.create_connection(('127.0.0.1', port))
        self.s.settimeout(10)
        self.greeting = recv_exact(self.s, len(GREETING))
        self.accepted = False
        if self.greeting != GREETING:
            return
        self.s.sendall(LOGIN + (token if login_extra is None else login_extra))
        self.accepted = recv_exact(self.s, 12) == ACCEPT

    def send(self, command, payload=b''):
        self.s.sendall(struct.pack('<IIII', MAGIC, 44, 16 + len(payload), command) + payload)

    def reply(self):
        head = recv_exact(self.s, 12)
        magic, length, command = struct.unpack('<III', head)
        assert magic == MAGIC, hex(magic)
        return command, Reader(recv_exact(self.s, length - 12)), length

    def call(self, command, payload=b''):
        self.send(command, payload)
        return self.reply()

    def status(self, flags=0, value=7):
        _, r, _ = self.call(1, struct.pack('<Ii', value, flags))
        return r

    def paused(self):
        return self.status().u32() == 1

    def wait_paused(self, want=True, wait=10.0):
        end = time.time() + wait
        while time.time() < end:
            if self.paused() == want:
                return True
            time.sleep(0.01)
        return False

    def close(self):
        self.s.close()


def string_item(text):
    data = text.encode() + b'\x00'
    return struct.pack('<I', len(data)) + data


class Reader:
    def __init__(self, data):
        self.d = data
        self.at = 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.d, self.at)
        self.at += struct.calcsize('<' + fmt)
        return v[0]

    def u32(self): return self.take('I')
    def s32(self): return self.take('i')
    def f32(self): return self.take('f')
    def f64(self): return self.take('d')
    def u64(self): return self.take('Q')

    def string(self):
        n = self.u32()
        text = self.d[self.at:self.at + n]
        self.at += n
        return text[:-1].decode(errors='replace')

    def block(self):
        n = self.u32()
        data = self.d[self.at:self.at + n]
        self.at += (n + 3) // 4 * 4
        return data

    def left(self):
        return len(self.d) - self.at

    def value(self):
        kind = self.u32()
        k = kind & 0x0FFFFFFF
        if k in (0, 13):
            return ('real', self.f64())
        if k == 1:
            return ('string', self.string())
        if k in (2, 3, 6):
            return ('handle', self.u64())
        if k == 7:
            return ('int32', self.s32())
        if k == 10:
            return ('int64', self.u64())
        return ('kind', kind)

    def variables(self):
        n = self.u32()
        return {self.s32(): self.value() for _ in range(n)}

    def instance(self):
        fields = []
        kinds = 'II' + 'f' * 11 + 'IffIfIfff' + 'I' * 12 + 'IffIfffffIfIiIiiiiffff' + 'IIffffffffIffIIffI' + 'IIffI'
        for k in kinds:
            fields.append(self.take(k))
        return fields, self.variables()
