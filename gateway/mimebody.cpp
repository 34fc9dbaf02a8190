// MIME fields of incoming messages and the body writer.
#include "mimebody.h"

#include <strings.h>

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

int hexvalue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Emits one byte: CR before a bare LF, then the byte (through the table when
// table is not nullptr).
inline unsigned char *emit(qpdecodert &d, const unsigned char *table, unsigned char c,
                           unsigned char *o) {
  if (c == '\n' && !d.lastwascr) *o++ = '\r';
  d.lastwascr = c == '\r';
  *o++ = table ? table[c] : c;
  return o;
}

}  // namespace

size_t convertchunk(qpdecodert &d, const convstate &state, const unsigned char *in, size_t n,
                    unsigned char *out) {
  const unsigned char *table = state.convertchars ? isotocp437 : nullptr;
  unsigned char *o = out;
  const unsigned char *end = in + n;
  if (state.encoding != enc_quotedprintable) {
    for (; in < end; in++) o = emit(d, table, *in, o);
    return size_t(o - out);
  }
  for (; in < end; in++) {
    unsigned char c = *in;
    switch (d.state) {
      case 0:
        if (c == '=') d.state = 1;
        else o = emit(d, table, c, o);
        break;
      case 1:
        if (c == '\r') {
          d.state = 3;
        } else if (c == ' ') {
        } else if (hexvalue(c) >= 0) {
          d.firstdigit = hexvalue(c);
          d.state = 2;
        } else {
          d.state = 0;
          o = emit(d, table, c, o);
        }
        break;
      case 2:
        d.state = 0;
        if (hexvalue(c) >= 0) o = emit(d, table, (unsigned char)(d.firstdigit * 16 + hexvalue(c)), o);
        else o = emit(d, table, c, o);
        break;
      default:
        d.state = 0;
        if (c != '\n') o = emit(d, table, c, o);
        break;
    }
  }
  return size_t(o - out);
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
      total += long(convertchunk(decoder, state, in, n, out));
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
