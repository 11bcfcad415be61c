# Writes the SNCF seeds of corpus/sncf (JPEG, MPEG-4) and corpus/sncf_h264 from 32x32 ffmpeg frames:
#   python3 make_sncf_seeds.py corpus
import struct, subprocess, sys
out = sys.argv[1]
def h264_frames():
    # The slices as the Sx cameras code them (0x25/0x21), a text header (SEI type 5) before each.
    data = subprocess.run(['ffmpeg','-nostdin','-v','error','-f','lavfi','-i','testsrc2=size=32x32:rate=10','-frames:v','2','-c:v','libx264','-profile:v','baseline','-bf','0','-x264-params','aud=0','-f','h264','-'],capture_output=True,check=True).stdout
    nals = [n.rstrip(b'\0') for n in data.split(b'\x00\x00\x01')[1:]]
    sets = b''.join(b'\x00\x00\x00\x01' + n for n in nals if n[0] & 0x1f in (7, 8))
    slices = [bytes([0x25 if n[0] & 0x1f == 5 else 0x21]) + n[1:] for n in nals if n[0] & 0x1f in (1, 5)]
    def sei(t):
        return b'\x00\x00\x00\x01\x06\x05' + bytes([17 + len(t)]) + b'K' * 16 + t + b'\x00\x80'
    return [sets + sei(hdr(10, 1, 15)) + b'\x00\x00\x00\x01' + slices[0], sei(hdr(4294967290, 0)) + b'\x00\x00\x01' + slices[1]]
def frames(codec):
    if codec == 'jpeg':
        data = subprocess.run(['ffmpeg','-nostdin','-v','error','-f','lavfi','-i','testsrc2=size=32x32:rate=10','-frames:v','2','-c:v','mjpeg','-f','image2pipe','-'],capture_output=True,check=True).stdout
        parts = data.split(b'\xff\xd9\xff\xd8')
        pics = [parts[0]+b'\xff\xd9', b'\xff\xd8'+parts[1]]
        return [p[:2]+b'\xff\xfe'+struct.pack('>H',len(t)+2)+t+p[2:] for p,t in zip(pics,[hdr(10,1),hdr(5,0)])]
    data = subprocess.run(['ffmpeg','-nostdin','-v','error','-f','lavfi','-i','testsrc2=size=32x32:rate=10','-frames:v','2','-c:v','mpeg4','-bf','0','-flags','+bitexact','-f','m4v','-'],capture_output=True,check=True).stdout
    i = data.index(b'\x00\x00\x01\xb6'); j = data.index(b'\x00\x00\x01\xb6', i+4)
    f0, f1 = data[:j], data[j:]
    def ud(f, t):
        k = f.index(b'\x00\x00\x01\xb6'); return f[:k]+b'\x00\x00\x01\xb2'+t+f[k:]
    return [ud(f0,hdr(10,0,15)), ud(f1,hdr(4294967290,1))]
def hdr(ts, alarm, rate=None):
    t = b'CamTim: 2010-05-12 Wed 10:11:12\r\nTimStamp: %d\r\nAlmEvent: %d\r\n' % (ts, alarm)
    if rate: t += b'FrmRate: %d\r\n' % rate
    return t
def sncf(codec, fr, audh):
    snch = struct.pack('<4I', 7, 2 if audh else 1, 8, 9) + b''.join((b'2010-05-12 Wed 10:11:12' if k == 4 else b'text').ljust(32, b'\0') for k in range(5))
    body = b'LIST' + struct.pack('<I', 212) + b'hdrl' + b'snch' + struct.pack('<I', 176) + snch + b'movh' + struct.pack('<I', 16) + codec.encode() + struct.pack('<3I', 32, 32, 10)
    if audh: body += b'audh' + struct.pack('<I', 4) + b'abcd'
    movi = b''; idx = b'01wb' + struct.pack('<II', 0, 4)
    for f in fr:
        idx += b'00dc' + struct.pack('<II', len(movi), len(f)); movi += b'00dc' + struct.pack('<I', len(f)) + f
    body += b'LIST' + struct.pack('<I', len(movi) + 4) + b'movi' + movi + b'idx1' + struct.pack('<I', len(idx)) + idx
    return b'RIFF' + struct.pack('<I', len(body) + 4) + b'SNCF' + body
for codec in ('jpeg', 'mpeg'):
    fr = frames(codec)
    for audh in (False, True):
        open('%s/sncf/%s%s.sncf' % (out, codec, '_audh' if audh else ''), 'wb').write(sncf(codec, fr, audh))
fr = h264_frames()
for audh in (False, True):
    open('%s/sncf_h264/h264%s.sncf' % (out, '_audh' if audh else ''), 'wb').write(sncf('h264', fr, audh))
