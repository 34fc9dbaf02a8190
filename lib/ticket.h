// The ticket dispenser: consecutive ticket numbers from the box's counter
// file "system/ticket.dat".
#ifndef TARN_TICKET_H
#define TARN_TICKET_H

// Draws the next ticket number into dst (textmax + 1 bytes) as "%lu". The
// counter file holds the next number to hand out ("%lu\n"); a missing or
// empty file starts at 10. The whole read-increment-write runs under the
// lock "ticketdispenser" / "ticket.dat" of the current box, and the new
// number is written through a temporary file, fsync and a rename, so that
// a crash leaves the old or the new number whole. 0 = drawn; 1 = not drawn
// (lock not obtained, or the counter cannot be read, is not a number, or
// cannot be written; logged except for the lock), dst then empty.
int ticketdispenser(char *dst);

#endif
