# Writes the SNCF seeds of corpus/sncf from 32x32 ffmpeg frames: python3 make_sncf_seeds.py corpus/sncf
import struct, subprocess, sys
out = sys.argv[1]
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
        open('%s/%s%s.sncf' % (out, codec, '_audh' if audh else ''), 'wb').write(sncf(codec, fr, audh))
