#ifndef QEVI18N_H
#define QEVI18N_H

// The message library's data: the ICU package "qevi18n" with the root bundle
// that holds every user-visible text, registered with udata_setAppData.
extern "C" const char qevi18n_dat[];

#endif
