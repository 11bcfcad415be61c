/*
 * Answers HTTP Digest challenges: the text of a 401 reply is split into a map of lower-case names
 * and values, and the Authorization header is computed from that map, the digest URI and the
 * user's credentials. ParseChallenge has to run first, because building fails while the map holds
 * no "digest" entry. The map stays in the object, so later requests can be signed from the same
 * challenge. HandleStatus is separate from this: it decides from the status and attempt number
 * whether to try again, and does the waiting.
 */
#include "rtsp/DigestAuth.h"

#include "platform/trace.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <thread>

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '=' || c == '"' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string text) {
  // The cast matters because std::tolower is undefined for negative values, which a plain char
  // above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Undoes the escaping of a quoted value: a\"b becomes a"b. A lone backslash at the end is dropped.
std::string DropBackslashes(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '\\') {
      out += word[i];
    } else if (i + 1 < word.size()) {
      out += word[++i];  // the escaped character stays, a backslash too
    }
  }
  return out;
}

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(const unsigned char* bytes, std::size_t size) {
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High digit first, with leading zeros kept, so the byte 0x0a gives "0a" and the text is
    // always twice the byte count.
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0x0f];
  }
  return hex;
}

// "auth" when the challenge's qop list offers it, else the value as received.
std::string ChooseQop(const std::string& offered) {
  // Whole list elements are compared, so "auth-int, auth" gives "auth" through its second element,
  // while "auth-int" alone matches nothing and is returned unchanged.
  std::size_t begin = 0;
  while (begin <= offered.size()) {
    std::size_t end = offered.find(',', begin);
    if (end == std::string::npos) end = offered.size();
    std::size_t first = begin, last = end;
    while (first < last && (offered[first] == ' ' || offered[first] == '\t')) ++first;
    while (last > first && (offered[last - 1] == ' ' || offered[last - 1] == '\t')) --last;
    if (offered.compare(first, last - first, "auth") == 0) return "auth";
    begin = end + 1;
  }
  return offered;
}

}  // namespace

// Each turn reads a separator run and the word after it; an "=" in the run makes the word a value,
// otherwise it is a name held in pending until its value comes. In Digest realm="cam", the word
// Digest is stored as "digest" with an empty value, realm replaces it as pending, and cam is then
// stored under "realm".
void ParseChallengeParameters(std::string_view text, std::map<std::string, std::string>& map) {
  const std::size_t n = text.size();
  std::size_t p = 0;
  std::string pending;
  bool hasPending = false;
  while (p < n) {
    std::size_t s = p;
    while (s < n && IsSeparator(text[s])) ++s;
    if (s >= n) break;
    // The separator run p..s: whether it assigns a value and whether the word is quoted.
    std::size_t lastEquals = std::string_view::npos;
    for (std::size_t i = p; i < s; ++i)
      if (text[i] == '=') lastEquals = i;
    const bool assigns = lastEquals != std::string_view::npos;
    // The quote is sought from the "=" onward so that an empty value is noticed. In opaque="",
    // nonce= the run covers both quotes and the comma; starting at the first quote yields an empty
    // word instead of taking nonce as the value.
    const std::size_t quoteFrom = assigns ? lastEquals : p;
    std::size_t openingQuote = std::string_view::npos;
    for (std::size_t i = quoteFrom; i < s && openingQuote == std::string_view::npos; ++i)
      if (text[i] == '"') openingQuote = i;
    if (openingQuote == std::string_view::npos)  // a quote before the "=" only
      for (std::size_t i = p; i < s && openingQuote == std::string_view::npos; ++i)
        if (text[i] == '"') openingQuote = i;
    const bool quoted = openingQuote != std::string_view::npos;
    // The word starts after the opening quote (an empty quoted value ends at the next quote).
    if (quoted) s = openingQuote + 1;
    std::size_t e = s;
    if (quoted) {
      while (e < n && !(text[e] == '"' && (e == s || text[e - 1] != '\\'))) ++e;
    } else {
      while (e < n && !IsSeparator(text[e])) ++e;
    }
    const std::string_view raw = text.substr(s, e - s);
    const std::string word = quoted ? DropBackslashes(raw) : std::string(raw);
    if (!assigns) {
      pending = quoted ? word : Lower(word);
      hasPending = true;
      // emplace leaves an existing entry alone, so repeating a bare name keeps its earlier value;
      // an assigned value, by contrast, overwrites it.
      map.emplace(pending, std::string());
    } else if (hasPending) {
      map[pending] = word;
      hasPending = false;
    }
    // Steps over the closing quote, which would otherwise be taken as the opening quote of the
    // next word. An unterminated quote puts next past the end and stops the loop.
    const std::size_t next = e + (quoted ? 1 : 0);
    if (next >= n || next == p) break;
    p = next;
  }
}

bool CDigestAuth::ParseChallenge(int status, std::string_view wwwAuthenticate) {
  if (status != 401) return false;
  // Parameters of an earlier challenge must not mix with the new ones; for any status but 401 the
  // earlier challenge is kept.
  m_challenge.clear();
  ParseChallengeParameters(wwwAuthenticate, m_challenge);
  return true;
}

// A missing parameter and an empty one look the same here, so code that must tell them apart
// searches m_challenge itself.
std::string CDigestAuth::Value(const char* name) const {
  const auto found = m_challenge.find(name);
  return found == m_challenge.end() ? std::string() : found->second;
}

bool CDigestAuth::BuildAuthorization(const char* method, const std::string& user, std::string& header,
                                     const std::string& password) const {
  std::string cnonce;
  if (!MakeCnonce(cnonce)) return false;
  return BuildAuthorizationWithCnonce(method, user, header, password, cnonce);
}

bool CDigestAuth::BuildAuthorizationWithCnonce(const char* method, const std::string& user, std::string& header,
                                               const std::string& password, const std::string& cnonce) const {
  // The parser stores the scheme word as a name, which is how a Digest challenge is recognised.
  // The header is assigned after the last hash has succeeded, so a false return leaves it
  // untouched.
  if (m_challenge.find("digest") == m_challenge.end()) return false;
  const std::string verb = method ? std::string(method) : GetDefaultMethod();
  const std::string realm = Value("realm"), nonce = Value("nonce"), qop = Value("qop");
  const std::string algorithm = Value("algorithm");
  const auto opaque = m_challenge.find("opaque");
  const std::string& uri = m_digestUri;

  std::string ha1, ha2, response;
  if (!Md5Hex(user + ":" + realm + ":" + password, ha1) || !Md5Hex(verb + ":" + uri, ha2)) return false;
  const std::string opaqueText = opaque == m_challenge.end() ? std::string() : "opaque=\"" + opaque->second + "\"";

  // Without a qop parameter the response is the older form, MD5 of ha1:nonce:ha2, and neither nc
  // nor cnonce is sent.
  if (m_challenge.find("qop") == m_challenge.end()) {
    if (!Md5Hex(ha1 + ":" + nonce + ":" + ha2, response)) return false;
    header = "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
             "\", uri=\"" + uri + "\", response=\"" + response + "\"" +
             (opaqueText.empty() ? std::string() : ", " + opaqueText) + "\r\n";
    return true;
  }

  const std::string nc = "00000001";
  const std::string chosenQop = ChooseQop(qop);
  const bool sess = algorithm == "MD5-sess";
  // The session variant hashes ha1 again with both nonces. The input is a finished temporary
  // string, so writing the result back into ha1 is fine.
  if (sess && !Md5Hex(ha1 + ":" + nonce + ":" + cnonce, ha1)) return false;
  if (!Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + chosenQop + ":" + ha2, response)) return false;
  // The header is folded over several lines: each continuation must begin with a blank, or it
  // would be read as a header of its own.
  header = "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\",\r\n";
  header += sess ? " algorithm=MD5-sess,\r\n" : " algorithm=\"MD5\",\r\n";
  header += " nonce=\"" + nonce + "\",\r\n";
  header += " uri=\"" + uri + "\",\r\n";
  header += sess ? " qop=" + chosenQop + ", nc=\"" + nc + "\", cnonce=\"" + cnonce + "\",\r\n"
                 : " qop=\"" + chosenQop + "\", nc=" + nc + ", cnonce=\"" + cnonce + "\",\r\n";
  if (!opaqueText.empty()) header += " " + opaqueText + ",\r\n";
  header += " response=\"" + response + "\"\r\n";
  return true;
}

// True means send the request again. Attempts count from 0 against a limit shared by 401 and 406:
// with a limit of 2, attempts 0 and 1 are retried. A given wait function replaces the sleep, and
// its result becomes the answer, so it can call off the retry.
bool CDigestAuth::HandleStatus(int status, int attempt, const std::function<bool(int)>& wait) const {
  int waitMs = 0;
  if (status == 401 && attempt < GetRetryCount401()) {
    waitMs = GetRetryWait401();
  } else if (status == 406 && attempt < GetRetryCount401()) {
    platform::OutputDebugString("Not Acceptable -> Retry\n");
    waitMs = GetRetryWait406();
  } else {
    return false;
  }
  if (wait) return wait(waitMs);
  if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  return true;
}

// Gives 32 lower-case hex digits, or clears hex and answers false when the digest fails.
bool CDigestAuth::Md5Hex(std::string_view text, std::string& hex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    hex.clear();
    return false;
  }
  hex = Hex(digest, size);
  return true;
}

bool CDigestAuth::MakeCnonce(std::string& cnonce) {
  unsigned char bytes[8];
  // Eight random bytes become 16 hex digits; on failure no weaker source is tried.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    cnonce.clear();
    return false;
  }
  cnonce = Hex(bytes, sizeof bytes);
  return true;
}
