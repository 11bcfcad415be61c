// G.726 ADPCM. Block names in the comments are those of the standard's computational
// description (FMULT, ACCUM, MIX, QUAN, RECONST, ADDA, ANTILOG, ADDB, ADDC, FLOATA, FLOATB,
// TRANS, FILTD, LIMB, FILTE, UPA1, UPA2, LIMC, LIMD, UPB, TONE, FILTA, FILTB, SUBTC, FILTC,
// TRIGA, TRIGB, SYNC).
#include "media/g726.h"

#include <bit>
#include <cstdint>

#include "media/g711.h"

// The tests compile this file a second time with KESTRA_G726_FFMPEG_ROUNDING set to 1: that
// build reproduces ffmpeg's G.726 coder, which differs from the standard in the three
// places marked below, so every other step is checked bit for bit against that peer.
#ifndef KESTRA_G726_FFMPEG_ROUNDING
#define KESTRA_G726_FFMPEG_ROUNDING 0
#endif

namespace {

// Tables per code size: quantiser decision levels in the log domain (ending with 32767,
// which stops the search; none at 16 kbit/s), inverse-quantiser output levels, scale-factor
// multipliers W (x16) and transition factors F, indexed by code word.
struct Tables {
  const std::int16_t* quant;
  const std::int16_t* dqln;
  const std::int16_t* w;
  const std::int8_t* f;
};

constexpr std::int16_t kDqln16[4] = {116, 365, 365, 116};
constexpr std::int16_t kW16[4] = {-22, 439, 439, -22};
constexpr std::int8_t kF16[4] = {0, 7, 7, 0};

constexpr std::int16_t kQuant24[4] = {8, 218, 331, 32767};
constexpr std::int16_t kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr std::int16_t kW24[8] = {-4, 30, 137, 582, 582, 137, 30, -4};
constexpr std::int8_t kF24[8] = {0, 1, 2, 7, 7, 2, 1, 0};

constexpr std::int16_t kQuant32[8] = {-124, 80, 178, 246, 300, 349, 400, 32767};
constexpr std::int16_t kDqln32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
constexpr std::int16_t kW32[16] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
constexpr std::int8_t kF32[16] = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0};

constexpr std::int16_t kQuant40[16] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553, 32767};
constexpr std::int16_t kDqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429,
                                      459,   488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                                      395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr std::int16_t kW40[32] = {14,  14,  24,  39,  40,  41,  58,  100, 141, 179, 219,
                                   280, 358, 440, 529, 696, 696, 529, 440, 358, 280, 219,
                                   179, 141, 100, 58,  41,  40,  39,  24,  14,  14};
constexpr std::int8_t kF40[32] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6,
                                  6, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

constexpr Tables kTables[6] = {
    {nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr},
    {nullptr, kDqln16, kW16, kF16},       {kQuant24, kDqln24, kW24, kF24},
    {kQuant32, kDqln32, kW32, kF32},      {kQuant40, kDqln40, kW40, kF40},
};

constexpr std::int32_t kFloatZero = 32;  // exponent 0, mantissa 32

int Wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

int BitLength(unsigned v) { return static_cast<int>(std::bit_width(v)); }

// FLOATA / FLOATB: a sign and a magnitude (at most 15 bits) in the 11-bit floating form.
std::int32_t ToFloat(bool negative, int magnitude) {
  const int exp = BitLength(static_cast<unsigned>(magnitude));
  const int mant = magnitude == 0 ? 32 : (magnitude << 6) >> exp;
  return (negative ? 0x400 : 0) | (exp << 6) | mant;
}

// FMULT: a coefficient (16-bit two's complement, scaled 2^-14) times a value in floating
// form.
int Fmult(int coefficient, std::int32_t value) {
  const int an = coefficient >> 2;
  const bool anNegative = an < 0;
  const int anMag = anNegative ? (-an) & 0x1FFF : an;
  const int anExp = BitLength(static_cast<unsigned>(anMag));
  const int anMant = anMag == 0 ? 32 : (anMag << 6) >> anExp;
  const bool srNegative = (value >> 10) & 1;
  const int srExp = (value >> 6) & 15;
  const int srMant = value & 63;
  const int wanExp = anExp + srExp;
  const int wanMant = (anMant * srMant + 48) >> 4;
  const int wanMag = wanExp <= 26 ? (wanMant << 7) >> (26 - wanExp) : ((wanMant << 7) << (wanExp - 26)) & 0x7FFF;
  return anNegative != srNegative ? -wanMag : wanMag;
}

// MIX (with LIMA): the quantiser scale factor from the fast and slow factors.
int ScaleFactor(const G726State& s) {
  if (s.ap >= 256) return s.yu;
  if (KESTRA_G726_FFMPEG_ROUNDING) return (s.yl + (s.yu - (s.yl >> 6)) * (s.ap >> 2)) >> 6;  // peer: rounds with YL's fraction
  int y = s.yl >> 6;
  const int dif = s.yu - y;
  const int al = s.ap >> 2;
  if (dif > 0) {
    y += (dif * al) >> 6;
  } else if (dif < 0) {
    y += (dif * al + 63) >> 6;  // the product's magnitude is truncated
  }
  return y;
}

// LOG, SUBTB, QUAN: the code word of a difference signal.
int Quantize(int d, int y, int codeSize, const Tables& t) {
  const int dqm = d < 0 ? -d : d;
  const int exp = dqm < 2 ? 0 : BitLength(static_cast<unsigned>(dqm)) - 1;
  const int mant = ((dqm << 7) >> exp) & 127;
  const int dln = (exp << 7) + mant - (y >> 2);
  const int allOnes = (1 << codeSize) - 1;
  if (codeSize == 2) {
    const bool large = dln >= 261;
    if (d < 0) return large ? 2 : 3;
    return large ? 1 : 0;
  }
  int i = 0;
  while (dln >= t.quant[i]) ++i;
  // peer: a value on one of the two lowest 40 kbit/s decision levels takes the lower code word
  if (KESTRA_G726_FFMPEG_ROUNDING && codeSize == 5 && i > 0 && i <= 2 && dln == t.quant[i - 1]) --i;
  if (d < 0) return allOnes - i;
  return i == 0 ? allOnes : i;
}

// The 14-bit linear value of an input sample.
int InputToLinear(int value, int coding) {
  switch (coding) {
    case kG726MuLaw:
      return MuLawToLinear(static_cast<std::uint8_t>(value)) >> 2;
    case kG726ALaw:
      return ALawToLinear(static_cast<std::uint8_t>(value)) >> 2;
    default:
      return static_cast<std::int16_t>(value) >> 2;
  }
}

int Clamp14(int v) { return v < -8192 ? -8192 : v > 8191 ? 8191 : v; }

// SYNC: the G.711 byte of the reconstructed signal, moved one level when re-encoding it
// would not give the same code word (so that tandem codings do not accumulate errors).
int SyncAdjust(int sr, int se, int y, int code, int codeSize, int coding, const Tables& t) {
  const int clipped = Clamp14(sr);
  const bool mu = coding == kG726MuLaw;
  const int sp = mu ? LinearToMuLaw(static_cast<std::int16_t>(clipped * 4))
                    : LinearToALaw(static_cast<std::int16_t>((clipped >> 1) * 8));
  const int dx = InputToLinear(sp, coding) - se;
  const int id = Quantize(dx, y, codeSize, t);
  if (id == code) return sp;
  // Code words in the order of the signal: the sign bit inverted.
  const int sign = 1 << (codeSize - 1);
  const bool lower = (id ^ sign) > (code ^ sign);  // re-encoded too high: next lower level
  if (mu) {
    // mu-law: 0x00..0x7F negative (0x00 the most negative), 0x80..0xFF positive (0x80 the
    // most positive).
    if (lower) {
      if (sp & 0x80) return sp == 0xFF ? 0x7E : sp + 1;
      return sp == 0x00 ? 0x00 : sp - 1;
    }
    if (sp & 0x80) return sp == 0x80 ? 0x80 : sp - 1;
    return sp == 0x7F ? 0xFE : sp + 1;
  }
  // A-law: with the even bits restored (^ 0x55), 0x80 | m is +m and m is -m.
  const int m = sp ^ 0x55;
  int next;
  if (lower) {
    if (m & 0x80) {
      next = m == 0x80 ? 0x00 : m - 1;
    } else {
      next = m == 0x7F ? 0x7F : m + 1;
    }
  } else {
    if (m & 0x80) {
      next = m == 0xFF ? 0xFF : m + 1;
    } else {
      next = m == 0x00 ? 0x80 : m - 1;
    }
  }
  return next ^ 0x55;
}

bool Valid(const G726State& s) {
  return s.codeSize >= 2 && s.codeSize <= 5 && s.coding >= kG726MuLaw && s.coding <= kG726Linear;
}

}  // namespace

void G726InitState(G726State& s) {
  s.dms = 0;
  s.dml = 0;
  s.ap = 0;
  for (auto& v : s.a) v = 0;
  for (auto& v : s.b) v = 0;
  for (auto& v : s.dq) v = kFloatZero;
  for (auto& v : s.pk) v = 0;
  for (auto& v : s.sr) v = kFloatZero;
  s.td = 0;
  s.yl = 34816;
  s.yu = 544;
}

namespace {

int StepOne(int value, bool encode, G726State& s) {
  const int n = s.codeSize;
  const Tables& t = kTables[n];

  // FMULT, ACCUM: signal estimate and partial signal estimate.
  int sezi = 0;
  for (int i = 0; i < 6; ++i) sezi += Fmult(s.b[i], s.dq[i]);
  sezi = Wrap16(sezi);
  const int sei = Wrap16(sezi + Fmult(s.a[1], s.sr[1]) + Fmult(s.a[0], s.sr[0]));
  const int sez = sezi >> 1;
  const int se = sei >> 1;

  const int y = ScaleFactor(s);

  int code;
  if (encode) {
    code = Quantize(InputToLinear(value, s.coding) - se, y, n, t);  // SUBTA, LOG, SUBTB, QUAN
  } else {
    code = value & ((1 << n) - 1);
  }

  // RECONST, ADDA, ANTILOG: the quantised difference as sign and magnitude.
  const bool dqNegative = (code >> (n - 1)) & 1;
  const int dql = t.dqln[code] + (y >> 2);
  int dqMag = 0;
  if (dql >= 0) {
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    dqMag = ((dqt << 7) >> (14 - dex)) & 0x7FFF;
  }
  const int dq = dqNegative ? -dqMag : dqMag;

  const int sr = Wrap16(se + dq);      // ADDB
  const int dqsez = Wrap16(dq + sez);  // ADDC
  const int pk0 = dqsez < 0 ? 1 : 0;
  const bool sigpk = dqsez == 0;

  // TRANS: a transition from a stationary (data) signal, with the previous TD and YL.
  const int ylint = s.yl >> 15;
  const int ylfrac = (s.yl >> 10) & 31;
  const int thr = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
  const int dqthr = (thr + (thr >> 1)) >> 1;
  const bool tr = s.td != 0 && dqMag > dqthr;

  // FUNCTW, FILTD, LIMB, FILTE: scale factors.
  const int wi = t.w[code] * 32;
  int yu = y + ((wi - y) >> 5);
  yu = yu < 544 ? 544 : yu > 5120 ? 5120 : yu;
  s.yu = yu;
  s.yl = s.yl + yu + ((-s.yl) >> 6);

  // UPA2, LIMC, UPA1, LIMD, UPB, TRIGB: predictor coefficients.
  int a2p = 0;
  if (tr) {
    for (auto& v : s.a) v = 0;
    for (auto& v : s.b) v = 0;
  } else {
    const int pks1 = pk0 ^ s.pk[0];
    const int pks2 = pk0 ^ s.pk[1];
    a2p = s.a[1] - (s.a[1] >> 7);
    if (!sigpk) {
      const int fa1 = pks1 ? s.a[0] : -s.a[0];
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      a2p += pks2 ? -0x80 : 0x80;
      a2p = a2p < -12288 ? -12288 : a2p > 12288 ? 12288 : a2p;
    }
    s.a[1] = a2p;

    int a1 = s.a[0] - (s.a[0] >> 8);
    if (!sigpk) a1 += pks1 ? -192 : 192;
    const int a1ul = 15360 - a2p;
    s.a[0] = a1 < -a1ul ? -a1ul : a1 > a1ul ? a1ul : a1;

    const int leak = n == 5 && !KESTRA_G726_FFMPEG_ROUNDING ? 9 : 8;  // peer: 1/256 at every rate
    for (int i = 0; i < 6; ++i) {
      int b = s.b[i] - (s.b[i] >> leak);
      if (dqMag != 0) {
        const bool pastNegative = (s.dq[i] >> 10) & 1;
        b += pastNegative == dqNegative ? 128 : -128;
      }
      s.b[i] = Wrap16(b);
    }
  }

  // DELAY, FLOATA, FLOATB: histories.
  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  s.dq[0] = ToFloat(dqNegative, dqMag);
  s.sr[1] = s.sr[0];
  s.sr[0] = ToFloat(sr < 0, sr < 0 ? (-sr) & 0x7FFF : sr);
  s.pk[1] = s.pk[0];
  s.pk[0] = pk0;

  // TONE: a2 near its lower limit marks a tone; cleared after a transition.
  s.td = !tr && a2p < -11776 ? 1 : 0;

  // FILTA, FILTB, SUBTC, FILTC, TRIGA: speed control.
  const int fi = t.f[code];
  s.dms += ((fi << 9) - s.dms) >> 5;
  s.dml += ((fi << 11) - s.dml) >> 7;
  if (tr) {
    s.ap = 256;
  } else {
    const int diff = (s.dms << 2) - s.dml;
    const bool fast = y < 1536 || s.td != 0 || (diff < 0 ? -diff : diff) >= (s.dml >> 3);
    s.ap += fast ? (0x200 - s.ap) >> 4 : (-s.ap) >> 4;
  }

  if (encode) return code;
  if (s.coding == kG726Linear) return Clamp14(sr) * 4;
  return SyncAdjust(sr, se, y, code, n, s.coding, t);
}

}  // namespace

int G726Step(int value, bool encode, G726State& s) {
  if (!Valid(s)) return 0;
  return StepOne(value, encode, s);
}

std::size_t G726EncodedBytes(const G726State& s, std::size_t inputBytes) {
  if (!Valid(s)) return 0;
  const std::size_t samples = s.coding == kG726Linear ? inputBytes / 2 : inputBytes;
  return (samples * static_cast<std::size_t>(s.codeSize) + 7) / 8;
}

std::size_t G726DecodedBytes(const G726State& s, std::size_t inputBits) {
  if (!Valid(s)) return 0;
  const std::size_t samples = inputBits / static_cast<std::size_t>(s.codeSize);
  return s.coding == kG726Linear ? samples * 2 : samples;
}

std::size_t G726EncodeBlock(std::uint8_t* out, G726State& s, const std::uint8_t* samples, std::size_t inputBytes) {
  if (!Valid(s) || out == nullptr || samples == nullptr) return 0;
  const int n = s.codeSize;
  const unsigned mask = (1u << n) - 1;
  const bool linear = s.coding == kG726Linear;
  const std::size_t count = linear ? inputBytes / 2 : inputBytes;
  int position = 0;  // bit position in *out
  for (std::size_t i = 0; i < count; ++i) {
    const int value = linear ? static_cast<std::int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8)) : samples[i];
    const auto code = static_cast<unsigned>(StepOne(value, true, s));
    *out = static_cast<std::uint8_t>((*out & ~(mask << position)) | (code << position));
    position += n;
    if (position >= 8) {
      position -= 8;
      ++out;
      if (position > 0) {
        const int shift = n - position;  // bits already written
        *out = static_cast<std::uint8_t>((*out & ~(mask >> shift)) | (code >> shift));
      }
    }
  }
  return count * static_cast<std::size_t>(n);
}

std::size_t G726DecodeBlock(G726State& s, std::uint8_t* out, const std::uint8_t* codes, std::size_t inputBits) {
  if (!Valid(s) || out == nullptr || codes == nullptr) return 0;
  const int n = s.codeSize;
  const unsigned mask = (1u << n) - 1;
  const bool linear = s.coding == kG726Linear;
  std::size_t written = 0;
  int position = 0;
  for (std::size_t left = inputBits; left >= static_cast<std::size_t>(n); left -= static_cast<std::size_t>(n)) {
    unsigned word = static_cast<unsigned>(*codes) >> position;
    if (position + n > 8) word |= static_cast<unsigned>(codes[1]) << (8 - position);
    const int sample = StepOne(static_cast<int>(word & mask), false, s);
    if (linear) {
      const auto v = static_cast<std::uint16_t>(sample);
      out[written++] = static_cast<std::uint8_t>(v & 0xFF);
      out[written++] = static_cast<std::uint8_t>(v >> 8);
    } else {
      out[written++] = static_cast<std::uint8_t>(sample);
    }
    position += n;
    if (position >= 8) {
      position -= 8;
      ++codes;
    }
  }
  return written;
}
