//*****************************************************************************
//
// fs.cpp - The panel's web content: the stored responses, and the access
// code page, which shows the current code and takes a new one.
//
// Static files are handed to the server as they are stored, so it sends
// them straight from read-only memory. The page "/index.html" is read
// instead: every read replaces the first "ABCD" it holds with the code's
// four digits at that moment. A request for "/index.html?value=" followed
// by up to four digits sets a new code before the page is read, so the
// answer already shows it.
//
// Everything here runs in the Ethernet interrupt, called by the server.
//
//*****************************************************************************

#include <stdint.h>
#include <string.h>

#include "app/codestore.h"
#include "lwip/mem.h"
#include "net/fs.h"
#include "net/fsdata.h"

static const char g_pcCodeRequest[] = "/index.html?value=";
#define CODE_REQUEST_LEN (sizeof(g_pcCodeRequest) - 1)
#define PAGE_NAME_LEN    11 // "/index.html"
#define CODE_DIGITS      4

static const char g_pcPlaceholder[] = "ABCD";
#define PLACEHOLDER_LEN (sizeof(g_pcPlaceholder) - 1)

static struct fs_file *
fs_fill(struct fs_file *psFile, const struct fsdata_file *psData)
{
    psFile->data = (char *)psData->data;
    psFile->len = psData->len;
    psFile->index = psData->len;
    psFile->pextension = 0;
    return psFile;
}

struct fs_file *
fs_open(char *name)
{
    //
    // Without a record the name is not looked at, so a code submitted with
    // this request is not applied either.
    //
    struct fs_file *psFile = (struct fs_file *)mem_malloc(sizeof(struct fs_file));
    if(psFile == NULL)
    {
        return NULL;
    }

    if(strncmp(name, g_pcCodeRequest, CODE_REQUEST_LEN) == 0)
    {
        uint32_t ulCode = 0;
        int i;
        for(i = 0; i < CODE_DIGITS; i++)
        {
            char c = name[CODE_REQUEST_LEN + i];
            if((c < '0') || (c > '9'))
            {
                break;
            }
            ulCode = (ulCode << 4) | (uint32_t)(c - '0');
        }
        if(i > 0)
        {
            SetAccessCode(ulCode);
        }
        name[PAGE_NAME_LEN] = '\0';
    }

    const struct fsdata_file *psData;
    for(psData = FS_ROOT; psData != NULL; psData = psData->next)
    {
        const char *pcName = (const char *)psData->name;
        if(strncmp(name, pcName, strlen(pcName) + 1) == 0)
        {
            break;
        }
    }
    if(psData == NULL)
    {
        mem_free(psFile);
        return NULL;
    }

    fs_fill(psFile, psData);
    if(psData == &file_index_html)
    {
        //
        // The page goes through fs_read; the pointer field counts what is
        // left of it.
        //
        psFile->len = 0;
        psFile->index = 0;
        psFile->pextension = (void *)(uintptr_t)psData->len;
    }
    return psFile;
}

struct fs_file *
fs_open_stored(const struct fsdata_file *psData)
{
    struct fs_file *psFile = (struct fs_file *)mem_malloc(sizeof(struct fs_file));
    if(psFile == NULL)
    {
        return NULL;
    }
    return fs_fill(psFile, psData);
}

int
fs_read(struct fs_file *file, char *buffer, int count)
{
    uintptr_t ulLeft = (uintptr_t)file->pextension;
    if((ulLeft == 0) || (count <= 0))
    {
        return -1;
    }

    int n = ((uintptr_t)count < ulLeft) ? count : (int)ulLeft;
    memcpy(buffer, file->data, (size_t)n);
    file->data += n;
    file->pextension = (void *)(ulLeft - (uintptr_t)n);

    //
    // Each read is searched on its own: a placeholder split between two
    // reads goes out unchanged, and only the first in a read is replaced.
    //
    for(int i = 0; i + (int)PLACEHOLDER_LEN <= n; i++)
    {
        if(memcmp(buffer + i, g_pcPlaceholder, PLACEHOLDER_LEN) == 0)
        {
            uint32_t ulCode = g_ulAccessCode;
            for(int j = 0; j < CODE_DIGITS; j++)
            {
                buffer[i + j] = (char)('0' + ((ulCode >> (12 - 4 * j)) & 0xF));
            }
            break;
        }
    }
    return n;
}

void
fs_close(struct fs_file *file)
{
    mem_free(file);
}
