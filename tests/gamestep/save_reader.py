#!/usr/bin/python3
# An independent reader of saved-game files, written from the format's tables with struct
# alone. Usage: save_reader.py FILE SLOTS, where SLOTS is 1 when the game's instances have
# value slots. Prints one line per record (floats as %.9g, texts as hex) and "at ..." lines
# with the byte offsets of the counts, for tests that damage a file on purpose.
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.p = 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.data, self.p)[0]
        self.p += struct.calcsize(fmt)
        return v

    def s32(self):
        return self.take('i')

    def u32(self):
        return self.take('I')

    def f32(self):
        return self.take('f')

    def f64(self):
        return self.take('d')

    def text(self):
        end = self.data.index(b'\0', self.p)
        v = self.data[self.p:end]
        self.p = end + 1
        return v


def value(r):
    kind = r.s32() & 0xFFFFFF
    if kind == 0:
        return r.f64()
    if kind == 1:
        return r.text()
    if kind == 2:
        return [[value(r) for _ in range(r.s32())] for _ in range(r.s32())]
    return None


def fmt(v):
    if isinstance(v, float):
        return '%.9g' % v
    if isinstance(v, bytes):
        return v.hex() or '-'
    return str(v)


STATE = 'i:game_id i:room i:run_state i:transition i:score i:show_score i:score_set s:caption_score ' \
        'i:lives i:show_lives s:caption_lives d:health i:show_health s:caption_health i:cursor_sprite ' \
        'i:step i:draw_events'
BACKGROUND = 'i i i f f i i f f f f i f'
VIEW = 'i i i i i i i i i f i i i i i i'
TILE = 'f:x f:y i:background i i i i f:depth i:id f f i f i'
INSTANCE = ('i:id i:deactivated i:object_index i:sprite_index f:image_index f:image_speed f:xscale f:yscale '
            'f:angle f:alpha u:blend i:mask f:depth i:box_flag f:x f:y f:xstart f:ystart f:xprevious '
            'f:yprevious f:direction f:speed f:friction f:gravity_direction f:gravity f:hspeed f:vspeed '
            'i:bbox_left i:bbox_right i:bbox_top i:bbox_bottom i:visible i:solid i:persistent ' +
            ' '.join('i:alarm%d' % k for k in range(12)) +
            ' i:destroyed i:path_index f:path_position f:path_previous f:path_speed f:path_scale '
            'f:path_orientation i:path_end f:path_x f:path_y i:timeline_index f:timeline_previous '
            'f:timeline_position f:timeline_speed i:timeline_running i:timeline_loop i:outside')


def fields(r, table):
    out = []
    for item in table.split():
        kind = item.split(':')[0]
        out.append({'i': r.s32, 'u': r.u32, 'f': r.f32, 'd': r.f64, 's': r.text}[kind]())
    return out


def main():
    data = open(sys.argv[1], 'rb').read()
    slots = sys.argv[2] == '1'
    r = Reader(data)
    print('mark', r.s32())
    print('state', ' '.join(fmt(v) for v in fields(r, STATE)))
    print('at globals', r.p)
    count = r.s32()
    globals_ = [value(r) for _ in range(count)]
    flags = r.s32()
    r.p += 4 * flags
    print('globals', count, flags)
    print('at rooms', r.p)
    rooms, next_instance, next_tile = r.s32(), r.s32(), r.s32()
    print('rooms', rooms, next_instance, next_tile)
    for index in range(rooms):
        if not r.s32():
            continue
        caption, width, height, speed = r.text(), r.s32(), r.s32(), r.s32()
        persistent, colour, show_colour, code = r.s32(), r.u32(), r.s32(), r.text()
        backgrounds = [fields(r, BACKGROUND) for _ in range(8)]
        views_enabled = r.s32()
        views = [fields(r, VIEW) for _ in range(8)]
        print('room', index, fmt(caption), width, height, speed, persistent, colour, views_enabled)
        for k, b in enumerate(backgrounds):
            if b[0]:
                print('background', index, k, ' '.join(fmt(v) for v in b[2:5]))
        for k, v in enumerate(views):
            if v[0]:
                print('view', index, k, ' '.join(fmt(x) for x in v[1:5]))
        print('at tiles', index, r.p)
        for _ in range(r.s32()):
            t = fields(r, TILE)
            print('tile', index, t[8], fmt(t[0]), fmt(t[1]), fmt(t[7]))
        for listed in ('active', 'deactivated'):
            print('at', listed, index, r.p)
            for _ in range(r.s32()):
                print('at instance', r.p)
                i = fields(r, INSTANCE)
                named = r.s32()
                for _ in range(named):
                    r.text()
                    value(r)
                values = []
                if slots:
                    print('at slots', i[0], r.p)
                    values = [value(r) for _ in range(r.s32())]
                print('instance', index, listed, i[0], i[1], i[2], fmt(i[14]), fmt(i[15]), fmt(i[12]), i[34],
                      i[47], fmt(i[48]), i[56], fmt(i[58]), named, ' '.join(fmt(v) for v in values))
    print('at keys', r.p)
    print('keymark', r.s32())
    keys = r.s32()
    r.p += keys * 44
    print('keys', keys)
    print('end', r.p, len(data))


main()
