# Writes a BMP as another valid form of the same picture:
#   top-down    an uncompressed BMP (rows by bit masks included) stored
#               bottom-up, stored top-down: its rows in the other order and
#               its height negative in the header;
#   header=N    a BMP of a Windows header of 108 or 124 bytes with the header
#               cut to its first N bytes (52: the masks of red, green and
#               blue; 56: alpha's too), as those versions of the format hold it.
import struct
import sys

source, target, form = sys.argv[1], sys.argv[2], sys.argv[3]
data = bytearray(open(source, 'rb').read())
offset = struct.unpack_from('<I', data, 10)[0]
header = struct.unpack_from('<I', data, 14)[0]
width, height, planes, bits, compression = struct.unpack_from('<iiHHI', data, 18)
if form == 'top-down':
    if height <= 0 or compression not in (0, 3, 6):
        sys.exit('not an uncompressed bottom-up BMP: %s' % source)
    stride = (width * bits + 31) // 32 * 4
    rows = [bytes(data[offset + i * stride:offset + (i + 1) * stride]) for i in range(height)]
    data[offset:offset + stride * height] = b''.join(reversed(rows))
    struct.pack_into('<i', data, 22, -height)
elif form.startswith('header='):
    size = int(form[len('header='):])
    if header < 108 or size not in (52, 56):
        sys.exit('not a 108 or 124-byte header, or no size of 52 or 56: %s' % source)
    data = data[:14 + size] + data[14 + header:]
    struct.pack_into('<I', data, 2, len(data))
    struct.pack_into('<I', data, 10, offset - (header - size))
    struct.pack_into('<I', data, 14, size)
else:
    sys.exit('no such form: %s' % form)
open(target, 'wb').write(data)
