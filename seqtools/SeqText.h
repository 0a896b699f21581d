// Helpers on sequence text held in a NUL-terminated byte string: upper-casing
// the lower-case base letters, telling whether a string is written only with
// digits and minus signs, and reverse-complementing a sequence in place.
//
// Bytes are compared by value, with no locale. Each function measures its
// string once and touches only the bytes before the terminating NUL, so the
// length of a string never changes; strings of 2^31 bytes or more are out of
// range. Nothing is kept between calls, so calls on different strings may run
// on different threads.
#ifndef GCWINDOW_SEQTOOLS_SEQTEXT_H_
#define GCWINDOW_SEQTOOLS_SEQTEXT_H_

// Upper-cases the letters a, c, g, t and n of `seq` in place. Every other byte
// (upper case, other letters such as r or y, bytes above 127) is left as it
// is. A null `seq` is ignored.
void cleanUpSeq(char* seq);

// Returns 0 when every byte of `text` is a decimal digit or a minus sign, at
// any position and any number of times ("", "-42", "4-2", "--5"), and 1
// otherwise ("+42", "4.2", " 42", "42\n") or when `text` is null. Converts
// nothing, so the answer says nothing about the value's range.
int checkInt(char* text);

// Replaces `seq` by its reverse complement in place: the bytes come in reverse
// order, with A and T, and C and G, swapped. Every other byte, lower-case
// letters and N included, keeps its value and only moves. A null `seq` is
// ignored. Makes one temporary copy of the string; if that copy can't be
// allocated, std::bad_alloc passes on and `seq` is unchanged.
void revopp(char* seq);

#endif  // GCWINDOW_SEQTOOLS_SEQTEXT_H_
