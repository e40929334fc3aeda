/*
 * Expands composite texts such as "{0,8:N2}" and writes numbers from their decimal digits.
 * FormatArgs scans the text once and passes each item to FormatValue, which answers missing,
 * boolean and text arguments itself and sends numbers to NumberText. Except for hexadecimal, a
 * finite number becomes a Decimal, is rounded by RoundTo where the format limits its digits, and
 * is then laid out. That order matters, because the layout helpers only read digits and never
 * round. Custom patterns are split, measured and written in separate passes that share
 * ScanPattern, so they agree on what is literal.
 */
#include "engine/data/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ascii.h"

namespace engine {

namespace {

// ReadPrecision compares with this after each digit, so its running value stays far from int
// overflow.
constexpr int kMaxPrecision = 999;
constexpr int kMaxAlignment = 1000000;

// A number as exact decimal digits: value = 0.d1d2d3... * 10^exp. No leading or trailing zeros in
// `digits`; zero has no digits.
struct Decimal {
  // May stay set on a value that was rounded to zero, so the writers test IsZero() before they
  // show a sign.
  bool negative = false;
  std::string digits;
  // Position of the decimal point counted from the front of `digits`: 1234.5 is "12345" with exp
  // 4, 0.05 is "5" with exp -1.
  int exp = 0;

  [[nodiscard]] bool IsZero() const { return digits.empty(); }
};

// Restores the Decimal form after digits were built or changed. Each leading zero dropped lowers
// exp by one, trailing zeros go without touching it: "00120" with exp 5 becomes "12" with exp 3,
// still 120.
void Normalize(Decimal& d) {
  size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.digits.clear();
    d.exp = 0;
    return;
  }
  d.digits.erase(0, lead);
  d.exp -= static_cast<int>(lead);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

Decimal FromUnsigned(uint64_t v, bool negative) {
  Decimal d;
  d.negative = negative;
  d.digits = std::to_string(v);
  // The point of an integer lies behind its last digit, so exp is the digit count before Normalize
  // strips zeros: 1200 gives "12" with exp 4.
  d.exp = static_cast<int>(d.digits.size());
  Normalize(d);
  return d;
}

Decimal FromInteger(const FormatArg& a) {
  if (a.GetKind() == FormatArg::Kind::UInt) return FromUnsigned(a.AsUInt(), false);
  const int64_t v = a.AsInt();
  // Negating in unsigned arithmetic wraps by definition, so the smallest int64_t works too,
  // although its magnitude does not fit that type.
  const uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return FromUnsigned(mag, v < 0);
}

// Parses the "d.ddde+X" text of to_chars in scientific form.
Decimal FromScientific(std::string_view text, bool negative) {
  Decimal d;
  d.negative = negative;
  size_t e = text.find('e');
  std::string_view mant = text.substr(0, e);
  for (char c : mant)
    if (c != '.') d.digits.push_back(c);
  int x = 0;
  std::string_view ex = text.substr(e + 1);
  // std::from_chars does not accept a leading '+', but reads a '-' itself.
  if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), x);
  // The text has one digit before the point, a Decimal none, so exp is one higher: "1.25e+01"
  // becomes "125" with exp 2.
  d.exp = x + 1;
  Normalize(d);
  return d;
}

// Every digit of the binary value (a double has at most 767 significant decimal digits).
Decimal ExactDigits(double v) {
  char buf[1024];
  // 766 decimals and the digit before the point make the 767 digits. fabs removes the sign, so
  // signbit supplies it below.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 766);
  return FromScientific(std::string_view(buf, r.ptr - buf), std::signbit(v));
}

// The fewest digits that read back as the same value.
Decimal ShortestDigits(double v, bool isFloat) {
  char buf[64];
  // A float is narrowed again first: the shortest digits of 0.1f are then just 1, where its double
  // value would need many more.
  std::to_chars_result r =
      isFloat ? std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<float>(v)), std::chars_format::scientific)
              : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  return FromScientific(std::string_view(buf, r.ptr - buf), std::signbit(v));
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundTo(Decimal& d, int keep) {
  if (d.IsZero() || keep >= static_cast<int>(d.digits.size())) return;
  // The cut lies ahead of the first digit by a whole place, so the value is below half a unit:
  // 0.009 with one decimal has exp -2 and keep -1, and becomes zero.
  if (keep < 0) {
    d.digits.clear();
    d.exp = 0;
    return;
  }
  // With keep 0 this is the first digit, so 0.5 without decimals becomes 1 and 0.4 becomes 0.
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    // The carry runs left over nines. When it passes the front, a new leading 1 moves the point:
    // 9.96 with one decimal keeps "99", which turns into "100" with exp 2, that is 10.0.
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exp += 1;
    } else {
      d.digits[static_cast<size_t>(i)]++;
    }
  }
  Normalize(d);
}

// Positions outside the stored digits read as zero on both sides: the first decimal of 0.05 is
// position -1 and gives '0', the second is position 0 and gives '5'.
char DigitAt(const Decimal& d, int pos) {
  return pos >= 0 && pos < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(pos)] : '0';
}

std::string IntegerPart(const Decimal& d) {
  // CustomText calls this only for a positive exp, because a pattern such as "#.##" shows no zero
  // before the point.
  if (d.exp <= 0) return "0";
  std::string s;
  for (int i = 0; i < d.exp; ++i) s.push_back(DigitAt(d, i));
  return s;
}

std::string Group(const std::string& intPart) {
  std::string out;
  const size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(intPart[i]);
    // The digits still to come decide the comma, so groups count from the right: after the 1 of
    // "1234567" six are left and a comma follows.
    const size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  return out;
}

// Fixed notation with `precision` decimals (already rounded there), grouped or not.
std::string FixedText(const Decimal& d, int precision, bool grouped) {
  std::string s = grouped ? Group(IntegerPart(d)) : IntegerPart(d);
  if (precision > 0) {
    s.push_back('.');
    // Position d.exp is the first decimal.
    for (int i = 0; i < precision; ++i) s.push_back(DigitAt(d, d.exp + i));
  }
  return s;
}

std::string ExponentText(int x, char letter, int minDigits) {
  std::string digits = std::to_string(std::abs(x));
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  return std::string(1, letter) + (x < 0 ? "-" : "+") + digits;
}

// Tested after rounding, so -0.001 under F2 reads "0.00" without a minus.
std::string WithSign(const Decimal& d, std::string body) { return d.negative && !d.IsZero() ? "-" + body : body; }

// General notation: fixed unless the exponent reaches `sciAt` or falls to -5 or below; no trailing
// zeros.
std::string GeneralText(const Decimal& d, int sciAt, char letter) {
  if (d.IsZero()) return "0";
  // One below exp, because scientific notation has a digit before the point. 0.0001 gives -4 and
  // stays fixed, 0.00001 gives -5 and becomes "1E-05".
  const int x = d.exp - 1;
  if (x >= sciAt || x < -4) {
    std::string s(1, d.digits[0]);
    if (d.digits.size() > 1) s += "." + d.digits.substr(1);
    return WithSign(d, s + ExponentText(x, letter, 2));
  }
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exp);
  return WithSign(d, FixedText(d, decimals, false));
}

// Characters, not bytes, decide the padding of an aligned item.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool IsIntegerKind(FormatArg::Kind k) { return k == FormatArg::Kind::Int || k == FormatArg::Kind::UInt; }

std::string HexText(const FormatArg& a, bool upper, int minDigits) {
  uint64_t v = a.GetKind() == FormatArg::Kind::UInt ? a.AsUInt() : static_cast<uint64_t>(a.AsInt());
  // A negative is held sign-extended to 64 bits. Masking it to its source width makes an int8_t of
  // -1 "FF" instead of sixteen digits; 64 bits are left out because shifting by 64 is undefined.
  if (a.GetKind() == FormatArg::Kind::Int && a.AsInt() < 0 && a.IntegerBits() < 64)
    v &= (uint64_t{1} << a.IntegerBits()) - 1;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string s(buf, r.ptr);
  if (upper)
    for (char& c : s) c = engine::ascii::ToUpper(c);
  while (static_cast<int>(s.size()) < minDigits) s.insert(s.begin(), '0');
  return s;
}

Decimal ToDecimal(const FormatArg& a, bool shortest) {
  if (IsIntegerKind(a.GetKind())) return FromInteger(a);
  return shortest ? ShortestDigits(a.AsDouble(), a.GetKind() == FormatArg::Kind::Float) : ExactDigits(a.AsDouble());
}

// ---------------------------------------------------------------- custom patterns

// Walks a custom pattern as every reader of it must: a backslash makes the next character literal,
// '...' and "..." quote literal text, and the backslashes and quote marks themselves are dropped.
// `each(c, literal, i)` sees every other character with its index.
template <class Each>
void ScanPattern(std::string_view s, Each each) {
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      // Inside quotes only the same mark ends the literal; a backslash or the other mark is passed
      // on as text. Without a closing mark the rest is literal.
      if (c == quote)
        quote = 0;
      else
        each(c, true, i);
    } else if (c == '\\') {
      // A backslash at the very end has nothing to escape and is dropped.
      if (++i < s.size()) each(s[i], true, i);
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else {
      each(c, false, i);
    }
  }
}

// Cuts at each ';' that is neither quoted nor escaped. There is at least one section, and empty
// ones are kept because CustomNumber gives them a meaning. The views point into `fmt`.
std::vector<std::string_view> SplitSections(std::string_view fmt) {
  std::vector<std::string_view> out;
  size_t start = 0;
  ScanPattern(fmt, [&](char c, bool literal, size_t i) {
    if (literal || c != ';') return;
    out.push_back(fmt.substr(start, i - start));
    start = i + 1;
  });
  out.push_back(fmt.substr(start));
  return out;
}

// What a custom section asks for, read in one pass before the value is laid out.
struct PatternInfo {
  int intPlaces = 0;     // digit places before the point
  int firstZero = -1;    // index among those of the first "0"
  int fracPlaces = 0;    // digit places after the point
  int lastFracZero = 0;  // 1 + index of the last "0" after the point
  bool hasPoint = false;
  bool grouping = false;
  int scale = 0;  // thousands divided away by commas before the point or the end
  int percent = 0;
};

PatternInfo ReadPattern(std::string_view s) {
  PatternInfo p;
  // The meaning of a comma depends on what follows, so it waits here: a later digit place makes it
  // grouping, the point or the end makes it scaling. "#,##0" groups, "0,," divides by a million.
  int pendingCommas = 0;
  bool seenDigit = false;
  ScanPattern(s, [&](char c, bool literal, size_t) {
    if (literal) return;
    switch (c) {
      case '0':
      case '#':
        if (pendingCommas > 0 && !p.hasPoint && seenDigit) p.grouping = true;
        pendingCommas = 0;
        seenDigit = true;
        if (p.hasPoint) {
          ++p.fracPlaces;
          if (c == '0') p.lastFracZero = p.fracPlaces;
        } else {
          if (c == '0' && p.firstZero < 0) p.firstZero = p.intPlaces;
          ++p.intPlaces;
        }
        break;
      case ',':
        if (!p.hasPoint && seenDigit) ++pendingCommas;
        break;
      case '.':
        if (!p.hasPoint) {
          p.scale += pendingCommas;
          pendingCommas = 0;
          p.hasPoint = true;
        }
        break;
      case '%': ++p.percent; break;
      default: break;
    }
  });
  if (!p.hasPoint) p.scale += pendingCommas;
  return p;
}

std::string CustomText(Decimal d, std::string_view s, bool showSign) {
  const PatternInfo p = ReadPattern(s);
  // Scaling only moves the exponent and comes before rounding, because it changes which digit is
  // the last one kept: 1234567 under "0,,.0" goes from exp 7 to 1, keeps two digits and prints
  // 1.2.
  d.exp += 2 * p.percent - 3 * p.scale;
  RoundTo(d, d.exp + p.fracPlaces);

  std::string intDigits = d.exp > 0 ? IntegerPart(d) : "";
  // Every place from the first "0" to the point must show a digit: "#,##0" has four places with
  // the zero at index 3, so one digit; "0000" turns 42 into 0042.
  const int minInt = p.firstZero < 0 ? 0 : p.intPlaces - p.firstZero;
  while (static_cast<int>(intDigits.size()) < minInt) intDigits.insert(intDigits.begin(), '0');
  std::string frac;
  for (int i = 0; i < p.fracPlaces; ++i) frac.push_back(DigitAt(d, d.exp + i));
  // Starts with the decimals a "0" forces and extends to the last nonzero one: 1.25 under "0.0##"
  // has frac "250", one decimal forced and two shown.
  int shownFrac = p.lastFracZero;
  for (int i = p.fracPlaces; i > shownFrac; --i) {
    if (frac[static_cast<size_t>(i - 1)] != '0') {
      shownFrac = i;
      break;
    }
  }

  const int len = static_cast<int>(intDigits.size());
  std::string out;
  auto emitInt = [&](int pos) {
    out.push_back(intDigits[static_cast<size_t>(pos)]);
    const int left = len - 1 - pos;
    if (p.grouping && left > 0 && left % 3 == 0) out.push_back(',');
  };
  int intSeen = 0, fracSeen = 0;
  bool inFrac = false;
  ScanPattern(s, [&](char c, bool literal, size_t) {
    if (literal) {
      out.push_back(c);
      return;
    }
    switch (c) {
      case '0':
      case '#':
        if (!inFrac) {
          // The first place also writes the digits the pattern has no places for: 1234 under "00"
          // writes 12 here, then 3, and 4 at the next place.
          if (intSeen == 0)
            for (int k = 0; k < len - p.intPlaces; ++k) emitInt(k);
          // Places line up with the right end of the digits. With fewer digits than places pos
          // starts negative and nothing is written: 5 under "###" appears at the third place.
          const int pos = len - p.intPlaces + intSeen;
          if (pos >= 0) emitInt(pos);
          ++intSeen;
        } else {
          if (fracSeen < shownFrac) out.push_back(frac[static_cast<size_t>(fracSeen)]);
          ++fracSeen;
        }
        break;
      case '.':
        if (!inFrac) {
          // Without a place before the point, as in ".00", the whole integer part goes out here:
          // 12.5 gives 12.50.
          if (p.intPlaces == 0)
            for (int k = 0; k < len; ++k) emitInt(k);
          inFrac = true;
          // The point is left out when no decimal follows: 3 under "0.##" is "3".
          if (shownFrac > 0) out.push_back('.');
        } else {
          out.push_back(c);
        }
        break;
      case ',': break;
      case '%': out.push_back('%'); break;
      default: out.push_back(c); break;
    }
  });
  // The minus goes ahead of literal text too.
  if (showSign && d.negative && !d.IsZero()) out.insert(out.begin(), '-');
  return out;
}

std::string CustomNumber(const FormatArg& a, std::string_view fmt) {
  Decimal d = ToDecimal(a, false);
  std::vector<std::string_view> sections = SplitSections(fmt);
  if (sections.size() > 3) sections.resize(3);
  if (sections.size() == 1) return CustomText(d, sections[0], true);
  if (d.IsZero() && sections.size() == 3 && !sections[2].empty()) return CustomText(d, sections[2], false);
  // A section for negatives supplies its own sign, so the minus is cleared: -5 under "0;(0)" is
  // "(5)". An empty one falls through to the first section, which shows the minus.
  if (d.negative && !d.IsZero() && !sections[1].empty()) {
    d.negative = false;
    return CustomText(d, sections[1], false);
  }
  return CustomText(d, sections[0], true);
}

// ---------------------------------------------------------------- standard specifiers

std::optional<int> ReadPrecision(std::string_view digits) {
  // No digits give nullopt, so the specifier's default applies. A non-digit gives -1, which tells
  // NumberText to read the whole text as a custom pattern.
  if (digits.empty()) return std::nullopt;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > kMaxPrecision) throw FormatError("format precision above " + std::to_string(kMaxPrecision));
  }
  return v;
}

std::string NumberText(const FormatArg& a, std::string_view fmt) {
  const bool integer = IsIntegerKind(a.GetKind());
  // Infinities and NaN have no digits to lay out, so they are answered here whatever the specifier
  // says.
  if (!integer && !std::isfinite(a.AsDouble())) {
    if (std::isnan(a.AsDouble())) return "NaN";
    return a.AsDouble() < 0 ? "-Infinity" : "Infinity";
  }
  // Integers get a threshold their exponent cannot reach and stay in fixed notation; a double of
  // 1e15 has exponent 15 and prints as "1E+15".
  if (fmt.empty()) return GeneralText(ToDecimal(a, true), integer ? std::numeric_limits<int>::max() : 15, 'E');

  const char letter = fmt[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  std::optional<int> precision;
  if (isLetter) {
    precision = ReadPrecision(fmt.substr(1));
    if (precision && *precision < 0) return CustomNumber(a, fmt);
  }
  if (!isLetter) return CustomNumber(a, fmt);

  switch (letter) {
    case 'D':
    case 'd': {
      if (!integer) throw FormatError("format D needs an integer value");
      Decimal d = FromInteger(a);
      // The precision is a minimum count of digits, with the sign on top: -42 under D5 is
      // "-00042".
      std::string s = IntegerPart(d);
      while (static_cast<int>(s.size()) < precision.value_or(0)) s.insert(s.begin(), '0');
      return WithSign(d, s);
    }
    case 'X':
    case 'x':
      if (!integer) throw FormatError("format X needs an integer value");
      return HexText(a, letter == 'X', precision.value_or(0));
    case 'F':
    case 'f':
    case 'N':
    case 'n': {
      const int p = precision.value_or(2);
      Decimal d = ToDecimal(a, false);
      // exp digits lie before the point, so this keeps p decimals. It sees the exact binary value:
      // the double nearest 2.675 lies slightly below it, and F2 gives 2.67.
      RoundTo(d, d.exp + p);
      return WithSign(d, FixedText(d, p, letter == 'N' || letter == 'n'));
    }
    case 'P':
    case 'p': {
      const int p = precision.value_or(2);
      Decimal d = ToDecimal(a, false);
      // Raising exp by two multiplies by 100: 0.256 under P0 is cut after its second digit and
      // gives "26 %".
      d.exp += 2;
      RoundTo(d, d.exp + p);
      return WithSign(d, FixedText(d, p, true) + " %");
    }
    case 'C':
    case 'c': {
      const int p = precision.value_or(2);
      Decimal d = ToDecimal(a, false);
      RoundTo(d, d.exp + p);
      std::string body = "\xC2\xA4" + FixedText(d, p, true);
      // Parentheses take the place of the minus; a value rounded to zero gets neither.
      return d.negative && !d.IsZero() ? "(" + body + ")" : body;
    }
    case 'E':
    case 'e': {
      const int p = precision.value_or(6);
      Decimal d = ToDecimal(a, false);
      // Counts significant digits, one before the point and p behind it: 12345.678 under E2 keeps
      // 123 and gives "1.23E+004".
      RoundTo(d, p + 1);
      std::string s(1, DigitAt(d, 0));
      if (p > 0) {
        s.push_back('.');
        for (int i = 1; i <= p; ++i) s.push_back(DigitAt(d, i));
      }
      return WithSign(d, s + ExponentText(d.IsZero() ? 0 : d.exp - 1, letter, 3));
    }
    case 'G':
    case 'g': {
      const char e = letter == 'G' ? 'E' : 'e';
      if (!precision || *precision == 0) {
        return GeneralText(ToDecimal(a, true), integer ? std::numeric_limits<int>::max() : 15, e);
      }
      Decimal d = ToDecimal(a, false);
      // The precision counts significant digits and is also the exponent where scientific notation
      // starts: 12345 under G3 keeps 123, has exponent 4 and gives "1.23E+04".
      RoundTo(d, *precision);
      return GeneralText(d, *precision, e);
    }
    case 'R':
    // A precision after R is read but has no effect.
    case 'r': return GeneralText(ToDecimal(a, true), integer ? std::numeric_limits<int>::max() : 15, 'E');
    default: throw FormatError("unknown format specifier \"" + std::string(fmt) + "\"");
  }
}

}  // namespace

std::string FormatValue(const FormatArg& arg, std::string_view format) {
  switch (arg.GetKind()) {
    case FormatArg::Kind::Null: return {};
    case FormatArg::Kind::Bool: return arg.AsBool() ? "True" : "False";
    case FormatArg::Kind::Text: return arg.AsText();
    default: return NumberText(arg, format);
  }
}

std::string FormatArgs(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  const size_t n = fmt.size();
  size_t i = 0;
  // Holds `i` by reference, so the message names the offset reached at the time of the call.
  auto fail = [&](const char* what) -> FormatError {
    return FormatError(std::string(what) + " at offset " + std::to_string(i) + " of \"" + std::string(fmt) + "\"");
  };
  auto skipSpaces = [&] {
    while (i < n && fmt[i] == ' ') ++i;
  };
  while (i < n) {
    const char c = fmt[i];
    if (c == '}') {
      if (i + 1 < n && fmt[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      throw fail("unmatched '}'");
    }
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < n && fmt[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }
    ++i;
    skipSpaces();
    if (i >= n || fmt[i] < '0' || fmt[i] > '9') throw fail("format item without an index");
    size_t index = 0;
    while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      index = index * 10 + static_cast<size_t>(fmt[i] - '0');
      // Tested after each digit, so a long run of digits cannot overflow the index.
      if (index > 1000000) throw fail("format index too large");
      ++i;
    }
    skipSpaces();
    int alignment = 0;
    if (i < n && fmt[i] == ',') {
      ++i;
      skipSpaces();
      bool left = false;
      if (i < n && fmt[i] == '-') {
        left = true;
        ++i;
      }
      if (i >= n || fmt[i] < '0' || fmt[i] > '9') throw fail("format alignment without digits");
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        alignment = alignment * 10 + (fmt[i] - '0');
        if (alignment > kMaxAlignment) throw fail("format alignment too large");
        ++i;
      }
      skipSpaces();
      if (left) alignment = -alignment;
    }
    std::string_view itemFormat;
    if (i < n && fmt[i] == ':') {
      const size_t start = ++i;
      while (i < n && fmt[i] != '}') {
        // A brace cannot be part of a specifier, even in quotes: the first '}' ends it and a '{'
        // is refused.
        if (fmt[i] == '{') throw fail("'{' inside a format specifier");
        ++i;
      }
      itemFormat = fmt.substr(start, i - start);
    }
    if (i >= n || fmt[i] != '}') throw fail("format item not closed");
    ++i;
    if (index >= args.size()) {
      throw FormatError("format index " + std::to_string(index) + " without an argument (" +
                        std::to_string(args.size()) + " given) in \"" + std::string(fmt) + "\"");
    }
    std::string text = FormatValue(args[index], itemFormat);
    const size_t width = static_cast<size_t>(std::abs(alignment));
    const size_t chars = CodePoints(text);
    // Text wider than the alignment is kept whole. "{0,5}" with "ab" puts three spaces in front,
    // "{0,-5}" puts them behind.
    if (chars < width && alignment > 0) out.append(width - chars, ' ');
    out += text;
    if (chars < width && alignment < 0) out.append(width - chars, ' ');
  }
  return out;
}

}  // namespace engine
