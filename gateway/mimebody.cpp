// MIME fields of incoming messages and the body writer.
#include "mimebody.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

void *(*bodybufferalloc)(size_t) = malloc;

namespace {
constexpr size_t inchunk = 16384;
constexpr size_t outchunk = 2 * inchunk;
}  // namespace

void initconvstate(convstate &state) {
  state.input = nullptr;
  state.output = nullptr;
  state.site[0] = 0;
  state.controlboard[0] = 0;
  resetconvstate(state);
}

void resetconvstate(convstate &state) {
  state.encoding = enc_none;
  state.mimeversion[0] = 0;
  state.contenttype[0] = 0;
  state.mailerwritten = state.orgwritten = state.summarywritten = state.gatewritten = false;
  state.convertchars = true;
}

void mimeversionfield(convstate &state, const char *value) {
  copytext(state.mimeversion, sizeof state.mimeversion, value);
}

void transferencodingfield(convstate &state, const char *value) {
  if (strcasecmp(value, "quoted-printable") == 0) {
    state.encoding = enc_quotedprintable;
  } else if (strcasecmp(value, "base64") == 0) {
    state.encoding = enc_base64;
    fprintf(state.output, "U-Content-Transfer-Encoding:\t%s\r\n", value);
  } else if (strcasecmp(value, "8bit") == 0) {
    state.encoding = enc_8bit;
  } else if (strcasecmp(value, "7bit") == 0) {
    state.encoding = enc_7bit;
  } else if (strcasecmp(value, "binary") == 0) {
    state.encoding = enc_none;
  }
}

void contenttypefield(convstate &state, const char *value) {
  copytext(state.contenttype, sizeof state.contenttype, value);
  const char *v = state.contenttype;
  state.convertchars = false;
  size_t typelen = strcspn(v, ";");
  if (typelen != 10 || strncasecmp(v, "text/plain", 10) != 0) return;
  const char *cs = strstr(v, "charset=");
  if (!cs) {
    fputs("CHARSET:\tISO1\r\n", state.output);
    return;
  }
  cs += 8;
  if (*cs == '"') cs++;
  size_t len = strcspn(cs, "; \"");
  if (len > 9 && strncasecmp(cs, "iso-8859-", 9) == 0) {
    fprintf(state.output, "CHARSET:\tISO%c\r\n", cs[9]);
    state.contenttype[0] = 0;
  } else if (len == 8 && strncasecmp(cs, "us-ascii", 8) == 0) {
    state.contenttype[0] = 0;
    state.convertchars = true;
  } else {
    fputs("CHARSET:\tISO1\r\n", state.output);
  }
}

void resetdecoder(qpdecodert &decoder) {
  decoder.state = 0;
  decoder.firstdigit = 0;
  decoder.lastwascr = false;
}

namespace {

// Value of a hexadecimal digit, -1 for any other byte.
int hexvalue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Maps len bytes through table into out. ASCII passes eight bytes at a time
// when the table leaves it unchanged, as the ISO 8859-1 table does.
void maprun(const unsigned char *table, const unsigned char *in, size_t len, unsigned char *out) {
  static const bool asciikept = [] {
    for (int c = 0; c < 0x80; c++)
      if (isotocp437[c] != c) return false;
    return true;
  }();
  size_t i = 0;
  if (table == isotocp437 && asciikept) {
    for (; i + 8 <= len; i += 8) {
      uint64_t w;
      memcpy(&w, in + i, 8);
      if (w & 0x8080808080808080ULL) {
        for (size_t j = i; j < i + 8; j++) out[j] = table[in[j]];
      } else {
        memcpy(out + i, &w, 8);
      }
    }
  }
  for (; i < len; i++) out[i] = table[in[i]];
}

// The body conversion. With store false only the output bytes are counted
// (out is not touched), for the first pass over long bodies. Ordinary bytes
// are handled a run at a time; the decoder state and the CR look-back carry
// over to the next chunk.
template <bool store>
size_t convertimpl(qpdecodert &d, const convstate &state, const unsigned char *in, size_t n,
                   unsigned char *out) {
  const unsigned char *table = state.convertchars ? isotocp437 : nullptr;
  const bool qp = state.encoding == enc_quotedprintable;
  const unsigned char *end = in + n;
  size_t k = 0;
  // Emits one byte: CR before a bare LF, then the byte through the table.
  auto emit = [&](unsigned char c) {
    if (c == '\n' && !d.lastwascr) {
      if (store) out[k] = '\r';
      k++;
    }
    d.lastwascr = c == '\r';
    if (store) out[k] = table ? table[c] : c;
    k++;
  };
  while (in < end) {
    if (d.state == 0) {
      // A run of bytes that are neither LF nor (when decoding) "=".
      const unsigned char *p = in;
      if (qp) {
        while (p < end && *p != '\n' && *p != '=') p++;
      } else {
        p = static_cast<const unsigned char *>(memchr(in, '\n', size_t(end - in)));
        if (!p) p = end;
      }
      if (p > in) {
        size_t len = size_t(p - in);
        if (store) {
          if (table) {
            maprun(table, in, len, out + k);
          } else {
            memcpy(out + k, in, len);
          }
        }
        k += len;
        d.lastwascr = p[-1] == '\r';
        in = p;
        if (in == end) break;
      }
      unsigned char c = *in++;
      if (c == '=' && qp) d.state = 1;
      else emit(c);
      continue;
    }
    unsigned char c = *in++;
    switch (d.state) {
      case 1:  // after "="
        if (c == '\r') {
          d.state = 3;
        } else if (c == ' ') {
        } else if (hexvalue(c) >= 0) {
          d.firstdigit = hexvalue(c);
          d.state = 2;
        } else {
          d.state = 0;
          emit(c);
        }
        break;
      case 2:  // after "=" and one digit
        d.state = 0;
        if (hexvalue(c) >= 0) emit((unsigned char)(d.firstdigit * 16 + hexvalue(c)));
        else emit(c);
        break;
      default:  // after "=" CR: a soft line break
        d.state = 0;
        if (c != '\n') emit(c);
        break;
    }
  }
  return k;
}

}  // namespace

size_t convertchunk(qpdecodert &d, const convstate &state, const unsigned char *in, size_t n,
                    unsigned char *out) {
  return convertimpl<true>(d, state, in, n, out);
}

namespace {

// Reads up to want bytes; fewer only at the end of input or on an error.
size_t readchunk(FILE *f, unsigned char *buf, size_t want) {
  size_t got = 0;
  while (got < want) {
    size_t n = fread(buf + got, 1, want - got, f);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

int writebody(qpdecodert &decoder, long length, convstate &state) {
  if (length < 0) length = 0;
  unsigned char *in = static_cast<unsigned char *>(bodybufferalloc(inchunk));
  unsigned char *out = in ? static_cast<unsigned char *>(bodybufferalloc(outchunk)) : nullptr;
  if (!in || !out) {
    free(in);
    fputs("UUCPTEXTTOZC: Zu wenig Arbeitsspeicher!\n", stderr);
    return 1;
  }
  int rc = 0;
  if (size_t(length) <= inchunk) {
    resetdecoder(decoder);
    size_t n = readchunk(state.input, in, size_t(length));
    size_t m = convertchunk(decoder, state, in, n, out);
    fprintf(state.output, "LEN:\t%ld\r\n\r\n", long(m));
    fwrite(out, 1, m, state.output);
  } else {
    off_t start = ftello(state.input);
    long total = 0;
    resetdecoder(decoder);
    for (long left = length; left > 0;) {
      size_t n = readchunk(state.input, in, size_t(left) < inchunk ? size_t(left) : inchunk);
      if (n == 0) break;
      total += long(convertimpl<false>(decoder, state, in, n, nullptr));
      left -= long(n);
    }
    if (start < 0 || fseeko(state.input, start, SEEK_SET) != 0) {
      rc = 1;
    } else {
      fprintf(state.output, "LEN:\t%ld\r\n\r\n", total);
      resetdecoder(decoder);
      long written = 0;
      for (long left = length; left > 0;) {
        size_t n = readchunk(state.input, in, size_t(left) < inchunk ? size_t(left) : inchunk);
        if (n == 0) break;
        size_t m = convertchunk(decoder, state, in, n, out);
        fwrite(out, 1, m, state.output);
        written += long(m);
        left -= long(n);
      }
      // The input changed between the passes: LEN would lie.
      if (written != total) rc = 1;
    }
  }
  free(out);
  free(in);
  return rc;
}
