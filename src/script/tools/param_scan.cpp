// Reads the binding sources and writes the parameter names of their statics and methods as C++
// for the editor stubs. C++ keeps no parameter names at run time; the declarations name them, so
// they are read from the sources at build time: a lambda's own parameter list, or, for a pointer
// to a function (&Class::Name), every declaration of Name in the binding file and the headers it
// includes. The stubs pick the list whose length fits the bound overload.
//
//   param_scan OUT.cpp SRC_ROOT BINDING.cpp...

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text with comments blanked out; string literals stay (names are read from them).
std::string StripComments(const std::string& t) {
  std::string out = t;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == 'R' && i + 1 < t.size() && t[i + 1] == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(t[i - 1])))) {
      const size_t open = t.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + t.substr(i + 2, open - i - 2) + "\"";
      const size_t end = t.find(close, open);
      if (end == std::string::npos) break;
      i = end + close.size() - 1;
    } else if (t[i] == '"' || t[i] == '\'') {
      const char q = t[i];
      for (++i; i < t.size() && t[i] != q; ++i)
        if (t[i] == '\\') ++i;
    } else if (t.compare(i, 2, "//") == 0) {
      while (i < t.size() && t[i] != '\n') out[i++] = ' ';
    } else if (t.compare(i, 2, "/*") == 0) {
      const size_t end = t.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? t.size() : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t SkipSpace(const std::string& t, size_t i) {
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// Index of the bracket closing the one at `open` (any of ( [ { <), skipping string literals.
size_t Matching(const std::string& t, size_t open) {
  std::vector<char> stack;
  for (size_t i = open; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      for (++i; i < t.size() && t[i] != c; ++i)
        if (t[i] == '\\') ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{' || (c == '<' && t[open] == '<')) stack.push_back(c);
    if (c == ')' || c == ']' || c == '}' || (c == '>' && t[open] == '<' && i > 0 && t[i - 1] != '-')) {
      if (stack.empty()) return std::string::npos;
      stack.pop_back();
      if (stack.empty()) return i;
    }
  }
  return std::string::npos;
}

// Splits at commas outside brackets.
std::vector<std::string> SplitTop(const std::string& t) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
    if (c == ')' || c == ']' || c == '}' || (c == '>' && (i == 0 || t[i - 1] != '-'))) --depth;
    if (c == ',' && depth == 0) {
      out.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  if (t.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(t.substr(start));
  return out;
}

// The names of a parameter list ("" for a parameter without one); empty when the list is not one.
std::vector<std::string> ParamNames(const std::string& list) {
  std::vector<std::string> names;
  for (std::string p : SplitTop(list)) {
    int depth = 0;
    for (size_t i = 0; i < p.size(); ++i) {  // drop a default value
      if (p[i] == '(' || p[i] == '<' || p[i] == '{') ++depth;
      if (p[i] == ')' || p[i] == '>' || p[i] == '}') --depth;
      if (p[i] == '=' && depth == 0) {
        p.resize(i);
        break;
      }
    }
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) p.pop_back();
    size_t end = p.size();
    size_t start = end;
    while (start > 0 && IsIdent(p[start - 1])) --start;
    std::string name = p.substr(start, end - start);
    const std::string before = p.substr(0, start);
    const bool typed = before.find_first_not_of(" \t\r\n") != std::string::npos;
    static const std::set<std::string> kNotNames = {"const", "int", "double", "float", "bool", "char", "long",
                                                    "short", "unsigned", "signed", "auto", "void", "size_t"};
    if (!typed || name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || kNotNames.count(name) ||
        (start >= 2 && p.compare(start - 2, 2, "::") == 0))
      name.clear();
    names.push_back(name);
  }
  return names;
}

struct Entry {
  std::string qualified;
  std::vector<std::string> names;
};

// Every declaration of `member` in `text`: a name followed by a parameter list, not a call.
void Declarations(const std::string& text, const std::string& member, std::vector<std::vector<std::string>>& out) {
  for (size_t at = text.find(member); at != std::string::npos; at = text.find(member, at + 1)) {
    if (at > 0 && (IsIdent(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == '&' || text[at - 1] == '>'))
      continue;
    if (at > 1 && text.compare(at - 2, 2, "::") == 0) continue;
    const size_t open = SkipSpace(text, at + member.size());
    if (open >= text.size() || text[open] != '(') continue;
    // A declaration has a type before its name.
    size_t b = at;
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    if (b == 0 || !(IsIdent(text[b - 1]) || text[b - 1] == '&' || text[b - 1] == '*' || text[b - 1] == '>')) continue;
    size_t wordStart = b;
    while (wordStart > 0 && IsIdent(text[wordStart - 1])) --wordStart;
    const std::string word = text.substr(wordStart, b - wordStart);
    if (word == "return" || word == "new" || word == "else" || word == "throw") continue;
    const size_t close = Matching(text, open);
    if (close == std::string::npos) continue;
    const size_t after = SkipSpace(text, close + 1);
    if (after < text.size() && !(text[after] == ';' || text[after] == '{' || text[after] == 'c' ||
                                 text[after] == 'n' || text[after] == 'o' || text[after] == '=' || text[after] == '-' ||
                                 text[after] == ':'))
      continue;
    std::vector<std::string> names = ParamNames(text.substr(open + 1, close - open - 1));
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); }))
      out.push_back(std::move(names));
  }
}

// The bodies of class or struct `name` in `text`; the whole text when it declares none (a free
// function, or a class declared elsewhere).
std::string ClassBodies(const std::string& text, const std::string& name) {
  if (name.empty()) return text;
  std::string out;
  for (const std::string& key : {"class " + name, "struct " + name}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const size_t end = at + key.size();
      if (end < text.size() && IsIdent(text[end])) continue;
      const size_t open = text.find_first_of("{;", end);
      if (open == std::string::npos || text[open] == ';') continue;
      const size_t close = Matching(text, open);
      if (close == std::string::npos) continue;
      out += text.substr(open, close - open + 1) + "\n";
    }
  }
  return out.empty() ? text : out;
}

// The project headers `text` includes, and theirs, down to `depth` levels.
void AddIncludes(const std::string& root, const std::string& text, int depth, std::set<std::string>& seen,
                 std::vector<std::string>& out) {
  if (depth == 0) return;
  for (size_t at = text.find("#include \""); at != std::string::npos; at = text.find("#include \"", at + 1)) {
    const size_t start = at + 10;
    const size_t end = text.find('"', start);
    if (end == std::string::npos) break;
    const std::string path = root + "/" + text.substr(start, end - start);
    if (!seen.insert(path).second) continue;
    const std::string header = StripComments(Read(path));
    if (header.empty()) continue;
    out.push_back(header);
    AddIncludes(root, header, depth - 1, seen, out);
  }
}

void ScanFile(const std::string& root, const std::string& path, std::vector<Entry>& entries) {
  const std::string text = StripComments(Read(path));
  std::vector<std::string> headers;  // the texts the file's own declarations may be in
  headers.push_back(text);
  std::set<std::string> seen;
  AddIncludes(root, text, 3, seen, headers);
  // The class being bound: the last Bind<...>("Name") before a member.
  std::vector<std::pair<size_t, std::string>> classes;
  for (size_t at = text.find("Bind<"); at != std::string::npos; at = text.find("Bind<", at + 1)) {
    if (at > 0 && IsIdent(text[at - 1])) continue;
    const size_t close = Matching(text, at + 4);
    if (close == std::string::npos) continue;
    size_t i = SkipSpace(text, close + 1);
    while (i < text.size() && IsIdent(text[i])) ++i;  // a variable: Bind<T> b("Name")
    i = SkipSpace(text, i);
    if (i >= text.size() || text[i] != '(') continue;
    i = SkipSpace(text, i + 1);
    if (i >= text.size() || text[i] != '"') continue;
    const size_t nameEnd = text.find('"', i + 1);
    classes.emplace_back(at, text.substr(i + 1, nameEnd - i - 1));
  }
  for (const std::string& kind : {std::string(".Static("), std::string(".Method(")}) {
    for (size_t at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) {
      std::string cls;
      for (const auto& [pos, name] : classes)
        if (pos < at) cls = name;
      if (cls.empty()) continue;
      size_t i = SkipSpace(text, at + kind.size());
      if (i >= text.size() || text[i] != '"') continue;
      const size_t nameEnd = text.find('"', i + 1);
      const std::string member = text.substr(i + 1, nameEnd - i - 1);
      i = SkipSpace(text, nameEnd + 1);
      if (i >= text.size() || text[i] != ',') continue;
      i = SkipSpace(text, i + 1);
      const bool method = kind == ".Method(";
      const std::string qualified = cls + "." + member;
      if (text[i] == '[') {  // a lambda: its own parameters
        const size_t captureEnd = Matching(text, i);
        if (captureEnd == std::string::npos) continue;
        const size_t open = SkipSpace(text, captureEnd + 1);
        if (open >= text.size() || text[open] != '(') continue;
        const size_t close = Matching(text, open);
        if (close == std::string::npos) continue;
        std::vector<std::string> names = ParamNames(text.substr(open + 1, close - open - 1));
        if (method && !names.empty()) names.erase(names.begin());  // the object
        entries.push_back({qualified, names});
        continue;
      }
      // A pointer to a function, possibly inside a cast: the last &Qualified::name before the end.
      const size_t open = at + kind.size() - 1;
      const size_t close = Matching(text, open);
      if (close == std::string::npos) continue;
      const std::string expr = text.substr(i, close - i);
      const size_t amp = expr.rfind('&');
      if (amp == std::string::npos) continue;
      size_t e = amp + 1;
      while (e < expr.size() && (IsIdent(expr[e]) || expr[e] == ':')) ++e;
      const std::string target = expr.substr(amp + 1, e - amp - 1);
      const size_t sep = target.rfind("::");
      const std::string fn = sep == std::string::npos ? target : target.substr(sep + 2);
      if (fn.empty()) continue;
      const std::string owner = sep == std::string::npos ? "" : target.substr(0, sep);
      const std::string ownerName = owner.substr(owner.rfind("::") == std::string::npos ? 0 : owner.rfind("::") + 2);
      std::vector<std::vector<std::string>> found;
      for (const std::string& h : headers) Declarations(ClassBodies(h, ownerName), fn, found);
      for (auto& names : found) entries.push_back({qualified, std::move(names)});
    }
  }
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: param_scan OUT.cpp SRC_ROOT BINDING.cpp...\n";
    return 2;
  }
  std::vector<Entry> entries;
  for (int i = 3; i < argc; ++i) ScanFile(argv[2], argv[i], entries);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.qualified != b.qualified ? a.qualified < b.qualified : a.names < b.names;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.qualified == b.qualified && a.names == b.names; }),
                entries.end());
  std::ostringstream out;
  out << "// Written by param_scan from the binding sources; do not edit.\n"
         "#include \"script/param_names.h\"\n\nnamespace script {\n\n"
         "std::span<const ScannedParams> ScannedParamNames() {\n  static const ScannedParams kAll[] = {\n";
  for (const Entry& e : entries) {
    std::string joined;
    for (size_t k = 0; k < e.names.size(); ++k) joined += (k ? "," : "") + e.names[k];
    out << "      {" << Quoted(e.qualified) << ", " << e.names.size() << ", " << Quoted(joined) << "},\n";
  }
  out << "      {\"\", 0, \"\"},\n  };\n  return {kAll, sizeof kAll / sizeof kAll[0] - 1};\n}\n\n}  // namespace script\n";
  // Written only when it changes: the build then leaves everything that links the script layer
  // alone after a header edit that renames no parameter.
  const std::string text = out.str();
  if (Read(argv[1]) == text) return 0;
  std::ofstream file(argv[1], std::ios::binary);
  file << text;
  return file ? 0 : 1;
}
