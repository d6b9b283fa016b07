#!/usr/bin/env python3
"""An independent reader of the model streams of the Qt model space, written from the format
alone: QDataStream version 17 (big-endian), identities, parameters and value events raw
(little-endian).

    phstream.py profile FILE     a space profile (".space")
    phstream.py model FILE       a model stream (".model")
    phstream.py make-profile FILE  writes a profile with two root models (Python-made)

Prints the trees as JSON; exits 1 with a message when the bytes are not a whole stream."""
import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError('truncated at %d (wanted %d bytes)' % (self.pos, n))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u32(self):
        return struct.unpack('>I', self.take(4))[0]

    def i32(self):
        return struct.unpack('>i', self.take(4))[0]

    def u16(self):
        return struct.unpack('>H', self.take(2))[0]

    def raw_u64(self):
        return struct.unpack('<Q', self.take(8))[0]

    def bytearray(self):
        n = self.u32()
        return None if n == 0xFFFFFFFF else self.take(n)

    def string(self):
        n = self.u32()
        if n == 0xFFFFFFFF:
            return None
        if n % 2:
            raise ValueError('odd string length')
        return self.take(n).decode('utf-16-be')

    def variant(self):
        t = self.u32()
        self.take(1)  # null flag
        if t == 1:
            return self.take(1) != b'\0'
        if t == 2:
            return self.i32()
        if t == 10:
            return self.string()
        if t == 12:
            v = self.bytearray()
            return None if v is None else v.hex()
        if t == 6:
            return struct.unpack('>d', self.take(8))[0]
        raise ValueError('variant type %d not read here' % t)

    def obj(self, depth=0):
        cls = self.bytearray()
        if cls == b'NullObject':
            return None
        version = self.u16()
        if cls == b'phm::Component':
            refs = self.i32()
            gid = struct.unpack('<HH', self.take(4))
            event = self.take(14)
            return {'class': 'phm::Component', 'refs': refs, 'gid': '%d.%d' % gid, 'state': event[12]}
        if cls not in (b'phm::Model', b'phm::RootModel'):
            raise ValueError('unknown class %r' % cls)
        if version > 2:
            raise ValueError('version %d is newer' % version)
        m = {'class': cls.decode(), 'version': version, 'id': self.raw_u64(), 'name': self.string()}
        m['children'] = self.list(depth + 1)
        m['components'] = self.list(depth + 1)
        if version >= 2:
            n = self.i32()
            if n < 0:
                raise ValueError('negative property count')
            props = {}
            for _ in range(n):
                name = self.bytearray().decode('latin-1')
                props[name] = self.variant()
            m['properties'] = props
        if cls == b'phm::RootModel':
            m['current'] = self.raw_u64()
        return m

    def list(self, depth=0):
        n = self.i32()
        if n < 0 or n * 4 > len(self.data) - self.pos:
            raise ValueError('bad count %d' % n)
        return [self.obj(depth) for _ in range(n)]


def qba(b):
    return struct.pack('>I', len(b)) + b


def qstr(s):
    b = s.encode('utf-16-be')
    return struct.pack('>I', len(b)) + b


def model_bytes(cls, ident, name, children=(), props=None, current=None):
    b = qba(cls) + struct.pack('>H', 2) + struct.pack('<Q', ident) + qstr(name)
    b += struct.pack('>i', len(children)) + b''.join(children)
    b += struct.pack('>i', 0)
    props = props or {}
    b += struct.pack('>i', len(props))
    for k, v in props.items():
        b += qba(k.encode()) + struct.pack('>I', 10) + b'\0' + qstr(v)
    if cls == b'phm::RootModel':
        b += struct.pack('<Q', current or 0)
    return b


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == 'make-profile':
        child = model_bytes(b'phm::Model', 0x1111, 'Насос', props={'colour': 'blue'})
        roots = [model_bytes(b'phm::RootModel', 0x2222, 'Котельная', [child], current=0x1111),
                 model_bytes(b'phm::RootModel', 0x3333, 'Вода')]
        data = qba(b'Ulvo:phSpace') + struct.pack('>i', len(roots)) + b''.join(roots) + struct.pack('<Q', 0x1111)
        open(path, 'wb').write(data)
        return 0
    r = Reader(open(path, 'rb').read())
    try:
        if mode == 'profile':
            if r.bytearray() != b'Ulvo:phSpace':
                raise ValueError('not a profile')
            out = {'roots': r.list(), 'current': r.raw_u64()}
        else:
            if r.bytearray() != b'Ulvo:phModel':
                raise ValueError('not a model stream')
            out = {'model': r.obj()}
        if r.pos != len(r.data):
            raise ValueError('%d bytes after the end' % (len(r.data) - r.pos))
    except ValueError as e:
        print('bad stream:', e)
        return 1
    print(json.dumps(out, ensure_ascii=False, sort_keys=True))
    return 0


if __name__ == '__main__':
    sys.exit(main())
