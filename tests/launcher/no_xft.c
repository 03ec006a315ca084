/* Stands in for libXft.so.2 on a system without Xft: a library of that
 * name without its functions. */
int vlx_no_xft;
