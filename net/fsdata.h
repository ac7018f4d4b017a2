//*****************************************************************************
//
// fsdata.h - The records of the panel's built-in web files.
//
// Each file is stored as the complete HTTP response that the server sends
// unchanged: status line, header lines, blank line, body. The data itself
// is generated (net/webfiles/fsdata.cpp, by tools/webgen).
//
//*****************************************************************************

#ifndef KEYVANE_NET_FSDATA_H
#define KEYVANE_NET_FSDATA_H

struct fsdata_file
{
    //
    // The next record in search order; null at the end of the list.
    //
    const struct fsdata_file *next;

    //
    // The file's path, beginning with "/", zero-terminated; the response
    // follows the terminating zero in the same array.
    //
    const unsigned char *name;
    const unsigned char *data;
    const int len;
};

//
// The head of the list that fs_open searches, and the rest of it in order.
//
extern const struct fsdata_file file_morvith_logo_gif;
extern const struct fsdata_file file_index_html;
extern const struct fsdata_file file_favicon_ico;
extern const struct fsdata_file file_404_html;

//
// The login's answers: "401 Unauthorized" with its WWW-Authenticate line,
// and "403 Forbidden" while web administration is off. They are in no list,
// so no path names them.
//
extern const struct fsdata_file file_401_html;
extern const struct fsdata_file file_403_html;

#define FS_ROOT (&file_morvith_logo_gif)

#endif // KEYVANE_NET_FSDATA_H
