//*****************************************************************************
//
// fs.h - The panel's web content as a read-only file system for the HTTP
// server.
//
//*****************************************************************************

#ifndef KEYVANE_NET_FS_H
#define KEYVANE_NET_FS_H

struct fsdata_file;

struct fs_file
{
    //
    // Next byte of the stored response to deliver.
    //
    char *data;

    //
    // Bytes at data that the server may send without reading: the whole
    // response of a static file, 0 for the dynamic page.
    //
    int len;
    int index;

    //
    // The dynamic page's bytes still to be read, held in this pointer-sized
    // field; 0 for static files.
    //
    void *pextension;
};

//
// Opens a file by its request path, which may be changed in place: a code
// submitted as "/index.html?value=DDDD" is applied and the path cut to
// "/index.html". Null when the name is unknown or the stack's heap has no
// room for the record.
//
struct fs_file *fs_open(char *name);

//
// Opens one stored response that is not looked up by name (the login's
// answers). Null when the heap has no room for the record.
//
struct fs_file *fs_open_stored(const struct fsdata_file *psFile);

//
// Copies up to count bytes of the dynamic page into buffer and returns how
// many, or -1 when nothing is left (at once for a static file).
//
int fs_read(struct fs_file *file, char *buffer, int count);

void fs_close(struct fs_file *file);

#endif // KEYVANE_NET_FS_H
