/* A carried library whose need cannot be found. */
int vlx_carried_need(void);

int vlx_carried_version(void) { return vlx_carried_need(); }
