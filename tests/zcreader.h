// Strict reader of ZConnect buffers for the tests and fuzz targets: header
// lines of key (1-100 bytes 0x21-0x7E, no ":"), ":", blanks, value (no CR),
// CR LF; the empty line; exactly LEN bytes of body; messages back to back.
#ifndef TARN_TESTS_ZCREADER_H
#define TARN_TESTS_ZCREADER_H

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct zcreadmessaget {
  std::vector<std::pair<std::string, std::string>> lines;  // key, value
  std::string body;

  // Values of every line with key (exact case), in order.
  std::vector<std::string> all(const std::string &key) const {
    std::vector<std::string> v;
    for (const auto &l : lines)
      if (l.first == key) v.push_back(l.second);
    return v;
  }
  // Value of the first line with key, or "<missing>".
  std::string get(const std::string &key) const {
    for (const auto &l : lines)
      if (l.first == key) return l.second;
    return "<missing>";
  }
  // The keys in order.
  std::vector<std::string> keys() const {
    std::vector<std::string> v;
    for (const auto &l : lines) v.push_back(l.first);
    return v;
  }
};

// Splits buffer into messages. Returns false (with error set) when it is not
// well-formed ZConnect.
inline bool readzcbuffer(const std::string &buffer, std::vector<zcreadmessaget> &messages,
                         std::string *error = nullptr) {
  auto fail = [&](const std::string &why, size_t pos) {
    if (error) *error = why + " at byte " + std::to_string(pos);
    return false;
  };
  messages.clear();
  size_t pos = 0;
  const size_t end = buffer.size();
  while (pos < end) {
    zcreadmessaget m;
    long len = -1;
    for (;;) {
      if (pos + 1 < end && buffer[pos] == '\r' && buffer[pos + 1] == '\n') {
        pos += 2;
        break;
      }
      size_t k = pos;
      while (k < end && buffer[k] != ':') {
        unsigned char c = (unsigned char)buffer[k];
        if (c < 0x21 || c > 0x7e) return fail("bad key byte", k);
        k++;
      }
      if (k >= end) return fail("header cut off", pos);
      if (k == pos || k - pos > 100) return fail("bad key length", pos);
      std::string key = buffer.substr(pos, k - pos);
      size_t v = k + 1;
      while (v < end && (buffer[v] == ' ' || buffer[v] == '\t')) v++;
      size_t cr = buffer.find('\r', v);
      if (cr == std::string::npos || cr + 1 >= end || buffer[cr + 1] != '\n')
        return fail("line without CR LF", pos);
      std::string value = buffer.substr(v, cr - v);
      if (key == "LEN" || key == "len" || key == "Len") {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
          return fail("bad LEN", pos);
        len = strtol(value.c_str(), nullptr, 10);
      }
      m.lines.emplace_back(key, value);
      pos = cr + 2;
    }
    if (len < 0) return fail("no LEN", pos);
    if (end - pos < size_t(len)) return fail("body beyond the end", pos);
    m.body = buffer.substr(pos, size_t(len));
    pos += size_t(len);
    messages.push_back(std::move(m));
  }
  return true;
}

#endif
