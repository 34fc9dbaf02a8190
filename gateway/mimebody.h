// Incoming bodies: the conversion state shared by the incoming conversions,
// the MIME fields that steer the body conversion, and writebody, which
// writes the LEN line and the converted body (quoted-printable decoding,
// CR before bare LF, ISO 8859-1 to code page 437).
#ifndef ZGATE_MIMEBODY_H
#define ZGATE_MIMEBODY_H

#include <cstddef>
#include <cstdio>

#include "settings.h"

// Transfer encodings recorded from Content-Transfer-Encoding.
enum transferencodingt { enc_none, enc_base64, enc_quotedprintable, enc_8bit, enc_7bit };

// Conversion state of one incoming message; a news batch reuses one record
// and resets it after each article (resetconvstate).
struct convstate {
  FILE *input;                      // data file being read
  FILE *output;                     // where header lines and body are written
  char site[zgatetextsize];         // site the data came from
  transferencodingt encoding;       // from Content-Transfer-Encoding
  char mimeversion[100];            // value of MIME-Version, <= 99 chars
  char contenttype[1000];           // kept Content-Type, <= 999 chars
  bool mailerwritten;               // MAILER line written
  bool orgwritten;                  // ORG line written
  bool summarywritten;              // ZUSAMMENFASSUNG line written
  bool gatewritten;                 // GATE line written
  bool convertchars;                // body bytes go through isotocp437
  char controlboard[91];            // board for control messages, <= 90 chars
};

// Fills state with the initial values of a fresh message: no files, empty
// site and control board, marks clear, character conversion on.
void initconvstate(convstate &state);

// Resets the per-message part of state (marks, MIME version, content type,
// encoding, character conversion on); files, site and control board stay.
void resetconvstate(convstate &state);

// MIME-Version: keeps value (cut to 99 characters) in state.
void mimeversionfield(convstate &state, const char *value);
// Content-Transfer-Encoding: records the encoding; "base64" also writes its
// "U-Content-Transfer-Encoding" line to state.output.
void transferencodingfield(convstate &state, const char *value);
// Content-Type: keeps the value (999 characters), switches the character
// conversion as the type and charset say and may write a CHARSET line.
void contenttypefield(convstate &state, const char *value);

// Quoted-printable decoder and CR look-back, carried across chunks.
struct qpdecodert {
  int state;              // 0 normal, 1 after "=", 2 after "=" and a digit, 3 after "=" CR
  int firstdigit;         // value of the first hexadecimal digit in state 2
  bool lastwascr;         // the last emitted byte (before conversion) was CR
};

// Sets the decoder to its start state.
void resetdecoder(qpdecodert &decoder);

// Converts the bytes in..in+n (one chunk of a body) into out, which must hold
// 2*n bytes; decoder carries the state to the next chunk. Returns the number
// of bytes written to out.
size_t convertchunk(qpdecodert &decoder, const convstate &state,
                    const unsigned char *in, size_t n, unsigned char *out);

// Reads length bytes (fewer at the end of input) from state.input and writes
// "LEN:\t<n>\r\n\r\n" and the converted body to state.output; the input then
// stands behind those bytes. Bodies over 16384 bytes are read twice (count,
// then write). Returns 0; 1 when the body buffers cannot be had (nothing
// written), or when the input cannot be repositioned or gave other bytes the
// second time (the output is then incomplete and must be dropped).
int writebody(qpdecodert &decoder, long length, convstate &state);

// Allocation used for the body buffers; tests replace it to simulate a
// shortage.
extern void *(*bodybufferalloc)(size_t);

#endif
