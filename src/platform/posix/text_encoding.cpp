#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace norra::platform {
namespace {

// One iconv conversion descriptor, closed when the conversion is done.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`, or nothing at the first sequence it cannot convert.
  std::optional<std::string> exact(std::string_view in) {
    std::string out;
    // glibc counts characters it converted only approximately (with
    // //TRANSLIT) as irreversible; we never ask for that, but refuse them
    // all the same.
    bool whole =
        convert(in, out, /*refuseApproximate=*/true,
                [](std::string_view) -> std::optional<std::size_t> { return std::nullopt; });
    if (!whole) return std::nullopt;
    return out;
  }

  // Converts all of `in`; at a sequence it cannot convert it appends
  // `replacement`, skips `skip(rest)` input bytes and goes on, so no input
  // stops it.
  template <typename Skip>
  std::string run(std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    convert(in, out, /*refuseApproximate=*/false,
            [&](std::string_view rest) -> std::optional<std::size_t> {
              out.append(replacement);
              return skip(rest);
            });
    return out;
  }

 private:
  // The one conversion loop. At an invalid or truncated sequence `invalid`
  // (given the rest of the input) says how many bytes to skip, or nothing to
  // stop there; false when the conversion stopped or could not start.
  template <typename OnInvalid>
  bool convert(std::string_view in, std::string& out, bool refuseApproximate, OnInvalid invalid) {
    if (!valid()) return false;
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, dst - buffer);
      if (rc != static_cast<std::size_t>(-1)) {
        if (refuseApproximate && rc > 0) return false;
        continue;
      }
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: an invalid or truncated sequence at `src`.
      std::optional<std::size_t> step = invalid(std::string_view(src, srcLeft));
      if (!step) return false;
      if (*step == 0 || *step > srcLeft) *step = srcLeft;
      src += *step;
      srcLeft -= *step;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
  }

  iconv_t cd_;
};

// glibc's CP936 is the Windows code page 936, which is what our texts are.
constexpr const char* kGbk = "CP936";
// U+FFFD in UTF-8 and in UTF-16LE.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementUtf16 = {"\xFD\xFF", 2};

std::size_t oneByte(std::string_view) { return 1; }
std::size_t oneUnit(std::string_view) { return 2; }

// A character GBK lacks is valid UTF-8 that iconv cannot map: skip the whole
// sequence its lead byte announces, so one character gives one "?".
std::size_t utf8SequenceLength(std::string_view rest) {
  unsigned char lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t step = 1;
  while (step < length && step < rest.size() &&
         (static_cast<unsigned char>(rest[step]) & 0xC0) == 0x80) {
    ++step;
  }
  return step;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
  return Converter("UTF-8", kGbk).run(gbk, kReplacementUtf8, oneByte);
}

// UTF-16 travels through iconv as little-endian bytes, the order of both
// machines we build for.
std::u16string gbkToUtf16(std::string_view gbk) {
  std::string bytes = Converter("UTF-16LE", kGbk).run(gbk, kReplacementUtf16, oneByte);
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::string utf8ToGbk(std::string_view utf8) {
  return Converter(kGbk, "UTF-8").run(utf8, "?", utf8SequenceLength);
}

std::optional<std::u16string> gbkToUtf16Exact(std::string_view gbk) {
  std::optional<std::string> bytes = Converter("UTF-16LE", kGbk).exact(gbk);
  if (!bytes) return std::nullopt;
  std::optional<std::string> back = Converter(kGbk, "UTF-16LE").exact(*bytes);
  if (!back || *back != gbk) return std::nullopt;
  std::u16string out(bytes->size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                   (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  }
  return out;
}

std::optional<std::string> utf8ToGbkExact(std::string_view utf8) {
  return Converter(kGbk, "UTF-8").exact(utf8);
}

std::string utf16ToGbk(std::u16string_view utf16) {
  std::string utf8 =
      Converter("UTF-8", "UTF-16LE")
          .run({reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2}, "?", oneUnit);
  return utf8ToGbk(utf8);
}

}  // namespace norra::platform
