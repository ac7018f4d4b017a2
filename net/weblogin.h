//*****************************************************************************
//
// weblogin.h - The login in front of the access code page.
//
// The page shows the door's code and takes a new one, so it answers only a
// browser that gives the panel's web password by HTTP Basic authentication
// (user "admin"), and it changes the code only for a request that did not
// come from another site. The password is the first line of "/admin.txt" on
// the SD card; without a valid one, web administration is off.
//
//*****************************************************************************

#ifndef KEYVANE_NET_WEBLOGIN_H
#define KEYVANE_NET_WEBLOGIN_H

#include <stdint.h>

#include "lwip/pbuf.h"

//
// What a request for the page may do.
//
#define WEBLOGIN_OFF     0 // no web password: the 403 answer
#define WEBLOGIN_REFUSED 1 // no valid login: the 401 answer
#define WEBLOGIN_ALLOWED 2 // logged in: the page, without a code change
#define WEBLOGIN_CHANGE  3 // logged in and same-origin: the code may change

//
// Wrong passwords in a row that lock the login, and for how long (in
// hundredths of a second).
//
#define WEBLOGIN_MAX_FAILURES 5
#define WEBLOGIN_LOCK_TIME    6000

//
// Takes the contents of "/admin.txt" (pcText, ulCount bytes; null when the
// card has no such file) at start-up. Its first line, 8 to 64 printable
// characters, becomes the password; anything else leaves web
// administration off and logs "Web password invalid". Only the encoded
// credentials are kept.
//
void WebLoginPasswordSet(const char *pcText, uint32_t ulCount);

//
// Judges a request for the page from its header lines, which start at
// usHeaders in the chain p (the request's first segment) and must end with
// their empty line inside it. A failed password counts towards the lock;
// "Web login failed" is logged when the lock starts.
//
uint32_t WebLoginCheck(const struct pbuf *p, uint16_t usHeaders);

#endif // KEYVANE_NET_WEBLOGIN_H
