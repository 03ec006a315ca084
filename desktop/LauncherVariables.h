/* What a standalone book's launcher tells the reader it starts, in the
 * environment. Plain C: the launcher includes it too. */
#ifndef VLX_DESKTOP_LAUNCHER_VARIABLES_H
#define VLX_DESKTOP_LAUNCHER_VARIABLES_H

/* The book file the reader reads. */
#define VLX_BOOK_VARIABLE "VELLUMEX_BOOK"
/* The write end of a pipe: the reader writes one byte into it once its
 * window is up, so the launcher knows a failure after that is not the
 * runtime's. */
#define VLX_STARTED_VARIABLE "VELLUMEX_STARTED_FD"
/* The variables the launcher set for the reader, separated by spaces; the
 * value each had before is in VLX_WAS_PREFIX<name>, and one that is not
 * there was unset. */
#define VLX_LAUNCHER_SET_VARIABLE "VELLUMEX_LAUNCHER_SET"
#define VLX_WAS_PREFIX "VELLUMEX_LAUNCHER_WAS_"

#endif
