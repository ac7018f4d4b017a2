//*****************************************************************************
//
// httpd.cpp - A minimal HTTP/1.0 server on lwIP's raw callback interface.
//
// One GET request per connection: the path is looked up in the web content
// (fs.cpp), whose files carry their own status line and headers, the bytes
// go out as stored and the server closes the connection. Each connection
// carries its own state record from the stack's heap; the server keeps no
// list of them.
//
// The access code page sits behind the web login (weblogin.cpp): "/" and
// "/index.html", with or without a query, answer only a logged-in browser,
// and a code change only a same-origin request.
//
// Everything except httpd_init runs in the Ethernet interrupt, one callback
// at a time, so the state needs no lock.
//
//*****************************************************************************

#include <string.h>

#include "lwip/mem.h"
#include "lwip/pbuf.h"
#include "lwip/tcp.h"
#include "net/fs.h"
#include "net/fsdata.h"
#include "net/httpd.h"
#include "net/weblogin.h"
#include "platform/memory.h"
#include "support/log.h"

//
// The stack's coarse timer runs every 500 ms: a poll every 2 seconds, and
// the fourth poll without progress gives up on the connection.
//
#define HTTP_POLL_INTERVAL 4
#define HTTP_MAX_RETRIES   4

//
// The read buffer halves while the heap cannot supply it, down to this.
//
#define HTTP_BUF_MIN 100

struct http_default_name
{
    const char *name;
    u8_t shtml; // no server-side includes here: all five names are alike
};

static const struct http_default_name g_psDefaultFilenames[] =
{
    {"/index.shtml", 1},
    {"/index.ssi", 1},
    {"/index.shtm", 1},
    {"/index.html", 0},
    {"/index.htm", 0},
};

#define NUM_DEFAULT_FILENAMES \
    (sizeof(g_psDefaultFilenames) / sizeof(g_psDefaultFilenames[0]))

static const char g_pcCodeRequest[] = "/index.html?value=";
#define PAGE_NAME_LEN 11 // "/index.html"

static void
close_conn(struct tcp_pcb *pcb, struct http_state *hs)
{
    tcp_arg(pcb, NULL);
    tcp_sent(pcb, NULL);
    tcp_recv(pcb, NULL);
    if(hs != NULL)
    {
        if(hs->handle != NULL)
        {
            fs_close(hs->handle);
        }
        if(hs->buf != NULL)
        {
            mem_free(hs->buf);
        }
        mem_free(hs);
    }
    tcp_close(pcb);
}

static void
send_data(struct tcp_pcb *pcb, struct http_state *hs)
{
    if(hs->left == 0)
    {
        if(hs->buf == NULL)
        {
            int iSize = 2 * pcb->mss;
            while((hs->buf = (char *)mem_malloc((mem_size_t)iSize)) == NULL)
            {
                iSize /= 2;
                if(iSize <= HTTP_BUF_MIN)
                {
                    //
                    // The next acknowledgement or poll tries again.
                    //
                    return;
                }
            }
            hs->buf_len = iSize;
        }

        if(hs->handle == NULL)
        {
            close_conn(pcb, hs);
            return;
        }

        int iCount = fs_read(hs->handle, hs->buf, hs->buf_len);
        if(iCount < 0)
        {
            fs_close(hs->handle);
            hs->handle = NULL;
            close_conn(pcb, hs);
            return;
        }
        hs->left = (u32_t)iCount;
        hs->file = hs->buf;
    }

    u32_t ulLen = tcp_sndbuf(pcb);
    if(hs->left < ulLen)
    {
        ulLen = hs->left;
    }
    if((u32_t)(2 * pcb->mss) < ulLen)
    {
        ulLen = (u32_t)(2 * pcb->mss);
    }

    //
    // Stored files go out straight from read-only memory; bytes in the read
    // buffer are copied, since the buffer is refilled before they are
    // acknowledged.
    //
    u8_t ucCopy = MemoryMustCopy(hs->file, hs->buf, (uint32_t)hs->buf_len) ?
                  TCP_WRITE_FLAG_COPY : 0;
    err_t eErr;
    for(;;)
    {
        eErr = tcp_write(pcb, hs->file, (u16_t)ulLen, ucCopy);
        if(eErr != ERR_MEM)
        {
            break;
        }
        ulLen /= 2;
        if(ulLen < 2)
        {
            return;
        }
    }

    if(eErr == ERR_OK)
    {
        hs->file += ulLen;
        hs->left -= ulLen;
        tcp_output(pcb);
    }
}

//
// The error page, or null; *ppURI names what was opened.
//
static struct fs_file *
get_404_file(char **ppURI)
{
    *ppURI = (char *)"/404.html";
    struct fs_file *psFile = fs_open(*ppURI);
    if(psFile == NULL)
    {
        *ppURI = (char *)"/404.htm";
        psFile = fs_open(*ppURI);
        if(psFile == NULL)
        {
            *ppURI = NULL;
        }
    }
    return psFile;
}

//
// "/" and "/index.html", with or without a query: the page with the code.
//
static bool
IsLoginPath(const char *pcPath)
{
    if((pcPath[0] == '/') && ((pcPath[1] == '\0') || (pcPath[1] == '?')))
    {
        return true;
    }
    return (strncmp(pcPath, "/index.html", PAGE_NAME_LEN) == 0) &&
           ((pcPath[PAGE_NAME_LEN] == '\0') || (pcPath[PAGE_NAME_LEN] == '?'));
}

//
// Whether the web content would set a code for this path: "value=" and at
// least one digit.
//
static bool
IsCodeChange(const char *pcPath)
{
    size_t ulLen = sizeof(g_pcCodeRequest) - 1;
    return (strncmp(pcPath, g_pcCodeRequest, ulLen) == 0) &&
           (pcPath[ulLen] >= '0') && (pcPath[ulLen] <= '9');
}

//
// The file that answers the request for pcPath, or null. pcPath may be
// changed in place.
//
static struct fs_file *
OpenRequest(char *pcPath, struct pbuf *p, u16_t usLineEnd)
{
    if(IsLoginPath(pcPath))
    {
        //
        // Without the end of the request line in the segment, its headers
        // cannot fit either.
        //
        u16_t usHeaders = (usLineEnd == 0xFFFF) ? p->tot_len : (u16_t)(usLineEnd + 1);
        uint32_t ulLogin = WebLoginCheck(p, usHeaders);
        if(ulLogin == WEBLOGIN_OFF)
        {
            return fs_open_stored(&file_403_html);
        }
        if(ulLogin == WEBLOGIN_REFUSED)
        {
            return fs_open_stored(&file_401_html);
        }
        if((ulLogin != WEBLOGIN_CHANGE) && IsCodeChange(pcPath))
        {
            LogWrite("Web code change refused");
            pcPath[PAGE_NAME_LEN] = '\0';
        }
    }

    struct fs_file *psFile = NULL;
    if((pcPath[0] == '/') && (pcPath[1] == '\0'))
    {
        for(u32_t i = 0; (i < NUM_DEFAULT_FILENAMES) && (psFile == NULL); i++)
        {
            psFile = fs_open((char *)g_psDefaultFilenames[i].name);
        }
    }
    else
    {
        psFile = fs_open(pcPath);
    }
    if(psFile == NULL)
    {
        char *pcURI;
        psFile = get_404_file(&pcURI);
    }
    return psFile;
}

err_t
http_recv(void *arg, struct tcp_pcb *pcb, struct pbuf *p, err_t err)
{
    struct http_state *hs = (struct http_state *)arg;
    (void)err;

    if(p == NULL)
    {
        close_conn(pcb, hs);
        return ERR_OK;
    }

    tcp_recved(pcb, p->tot_len);

    //
    // One request per connection: whatever follows it is read and ignored.
    //
    if(hs->handle != NULL)
    {
        pbuf_free(p);
        return ERR_OK;
    }

    //
    // Only the first buffer of the chain holds the request line as read.
    //
    char *data = (char *)p->payload;
    int n = p->len;
    if((n < 4) || (strncmp(data, "GET ", 4) != 0))
    {
        pbuf_free(p);
        close_conn(pcb, hs);
        return ERR_OK;
    }

    int i;
    for(i = 4; i < n - 5; i++)
    {
        if(strncmp(&data[i], " HTTP", 5) == 0)
        {
            break;
        }
    }
    if(i >= n - 5)
    {
        pbuf_free(p);
        close_conn(pcb, hs);
        return ERR_OK;
    }

    //
    // The header lines begin after the request line, wherever in the
    // segment that ends.
    //
    u16_t usLineEnd = pbuf_memfind(p, "\n", 1, (u16_t)i);
    data[i] = '\0';

    struct fs_file *file = OpenRequest(&data[4], p, usLineEnd);
    if(file != NULL)
    {
        hs->handle = file;
        hs->file = file->data;
        hs->left = (u32_t)file->len;
    }
    else
    {
        hs->handle = NULL;
        hs->file = NULL;
        hs->left = 0;
    }
    hs->retries = 0;
    pbuf_free(p);

    tcp_sent(pcb, http_sent);
    send_data(pcb, hs);
    return ERR_OK;
}

err_t
http_sent(void *arg, struct tcp_pcb *pcb, u16_t len)
{
    struct http_state *hs = (struct http_state *)arg;
    (void)len;

    if(hs == NULL)
    {
        return ERR_OK;
    }
    hs->retries = 0;
    tcp_sent(pcb, NULL);
    send_data(pcb, hs);

    //
    // Also after send_data has closed the connection: the argument is null
    // by then, and later acknowledgements are ignored above.
    //
    tcp_sent(pcb, http_sent);
    return ERR_OK;
}

err_t
http_poll(void *arg, struct tcp_pcb *pcb)
{
    struct http_state *hs = (struct http_state *)arg;

    if(hs == NULL)
    {
        if(pcb->state == ESTABLISHED)
        {
            tcp_abort(pcb);
            return ERR_ABRT;
        }
        return ERR_OK;
    }

    hs->retries++;
    if(hs->retries == HTTP_MAX_RETRIES)
    {
        //
        // The state goes with the connection: the abort reports to
        // conn_err, which frees it.
        //
        tcp_abort(pcb);
        return ERR_ABRT;
    }

    if(hs->handle != NULL)
    {
        send_data(pcb, hs);
    }
    return ERR_OK;
}

void
conn_err(void *arg, err_t err)
{
    struct http_state *hs = (struct http_state *)arg;
    (void)err;

    if(hs != NULL)
    {
        if(hs->handle != NULL)
        {
            fs_close(hs->handle);
        }
        if(hs->buf != NULL)
        {
            mem_free(hs->buf);
        }
        mem_free(hs);
    }
}

err_t
http_accept(void *arg, struct tcp_pcb *pcb, err_t err)
{
    (void)arg;

    //
    // lwIP 2.1 reports a connection it had no control block for with a null
    // pcb and an error; there is nothing to set up.
    //
    if((pcb == NULL) || (err != ERR_OK))
    {
        return ERR_VAL;
    }

    struct http_state *hs = (struct http_state *)mem_malloc(sizeof(struct http_state));
    if(hs == NULL)
    {
        return ERR_MEM;
    }
    hs->handle = NULL;
    hs->file = NULL;
    hs->buf = NULL;
    hs->left = 0;
    hs->buf_len = 0;
    hs->retries = 0;

    tcp_arg(pcb, hs);
    tcp_recv(pcb, http_recv);
    tcp_err(pcb, conn_err);
    tcp_poll(pcb, http_poll, HTTP_POLL_INTERVAL);
    return ERR_OK;
}

void
httpd_init(void)
{
    struct tcp_pcb *pcb = tcp_new();
    tcp_bind(pcb, IP_ADDR_ANY, HTTPD_PORT);
    pcb = tcp_listen_with_backlog(pcb, 255);
    tcp_accept(pcb, http_accept);
}
