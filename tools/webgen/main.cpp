// webgen: the panel's web files, each stored as the complete HTTP response
// that the server sends unchanged, written as one C++ source of byte arrays
// and file records.
//
//   webgen --out DIR [--face-dir DIR] [--contact DIR] [--dump DIR]
//
// --out      where fsdata.cpp goes (net/webfiles in the source tree)
// --face-dir where the CMU faces are, for the logo's lettering
// --contact  PNGs of the logo and of the icon's two images, for review
// --dump     every stored response and the bare GIF and ICO, as files
//
// The pages come from files/ beside this source; the same inputs give the
// same bytes every run.

#include "pictures.h"
#include "source_text.h"
#include "tool_options.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace webgen {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Body { Page, Logo, Icon };

struct WebFile {
    const char *name;      // the path it is found by
    const char *status;    // the response's status line
    const char *type;      // its Content-type
    const char *extra;     // a further header line, or null
    Body body;
    bool listed;           // found by name, or only handed out by the server
};

// The listed files in the order the file system searches them, then the
// two responses that the server's login sends and no path reaches.
const WebFile kFiles[] = {
    {"/morvith_logo.gif", "HTTP/1.0 200 OK", "image/gif", nullptr, Body::Logo, true},
    {"/index.html", "HTTP/1.0 200 OK", "text/html", nullptr, Body::Page, true},
    {"/favicon.ico", "HTTP/1.0 200 OK", "text/plain", nullptr, Body::Icon, true},
    {"/404.html", "HTTP/1.0 404 File not found", "text/html", nullptr, Body::Page, true},
    {"/401.html", "HTTP/1.0 401 Unauthorized", "text/html", "WWW-Authenticate: Basic realm=\"Keyvane\"",
     Body::Page, false},
    {"/403.html", "HTTP/1.0 403 Forbidden", "text/html", nullptr, Body::Page, false},
};

const char kServerLine[] = "Server: lwIP/1.2.0 (http://savannah.nongnu.org/projects/lwip)";

std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_bytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// "/favicon.ico" -> "favicon_ico"
std::string symbol_of(const char *name)
{
    std::string s = name + 1;
    for (char &c : s)
        if (c == '.' || c == '-')
            c = '_';
    return s;
}

Bytes response(const WebFile &f, const Bytes &body)
{
    std::string head = std::string(f.status) + "\r\n" + kServerLine + "\r\n" + "Content-type: " + f.type + "\r\n";
    if (f.extra)
        head += std::string(f.extra) + "\r\n";
    head += "\r\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string source(const std::vector<Bytes> &responses)
{
    std::string out =
        "// The panel's web files: each array holds a file's name with its\n"
        "// terminating zero, then the complete HTTP response that the server\n"
        "// sends unchanged. The listed records are linked in search order.\n"
        "// Written by tools/webgen: regenerate it rather than edit it.\n\n"
        "#include \"net/fsdata.h\"\n\n"
        "#include <stddef.h>\n";
    const std::size_t n = sizeof kFiles / sizeof kFiles[0];
    for (std::size_t i = 0; i < n; ++i) {
        const WebFile &f = kFiles[i];
        const std::string sym = symbol_of(f.name);
        Bytes all(f.name, f.name + std::string(f.name).size() + 1);
        all.insert(all.end(), responses[i].begin(), responses[i].end());
        char buf[200];
        std::snprintf(buf, sizeof buf, "\n// %s: %s, %zu bytes of response\n", f.name, f.status,
                      responses[i].size());
        out += buf;
        out += "static const unsigned char data_" + sym + "[] = {\n";
        out += assetkit::format_bytes(all);
        out += "};\n";
    }
    // Each record points at the next, so they are defined from the end.
    out += "\n";
    const char *next = "NULL";
    std::string next_name;
    for (std::size_t i = n; i-- > 0;) {
        const WebFile &f = kFiles[i];
        const std::string sym = symbol_of(f.name);
        const std::size_t name_len = std::string(f.name).size() + 1;
        const std::string link = f.listed ? next : "NULL";
        out += "const struct fsdata_file file_" + sym + " = {\n";
        out += "    " + link + ",\n";
        out += "    data_" + sym + ",\n";
        out += "    data_" + sym + " + " + std::to_string(name_len) + ",\n";
        out += "    (int)sizeof(data_" + sym + ") - " + std::to_string(name_len) + ",\n";
        out += "};\n\n";
        if (f.listed) {
            next_name = "&file_" + sym;
            next = next_name.c_str();
        }
    }
    out.pop_back();
    return out;
}

int run(int argc, char **argv)
{
    const assetkit::ToolOptions opt = assetkit::parse_tool_options(argc, argv, "webgen");

    assetkit::RgbImage logo_picture(1, 1), icon_pictures(1, 1);
    const Bytes logo = logo_gif(opt.face_dir, logo_picture);
    const Bytes icon = favicon_ico(icon_pictures);

    std::vector<Bytes> responses;
    for (const WebFile &f : kFiles) {
        Bytes body;
        if (f.body == Body::Logo)
            body = logo;
        else if (f.body == Body::Icon)
            body = icon;
        else {
            const std::string text = read_text(std::string(KV_WEBGEN_FILES) + f.name);
            if (text.find('\r') != std::string::npos)
                throw std::runtime_error(std::string(f.name) + ": the pages' lines end with LF alone");
            body.assign(text.begin(), text.end());
        }
        responses.push_back(response(f, body));
    }

    assetkit::write_text_file(opt.out_dir + "/fsdata.cpp", source(responses));
    if (!opt.contact_dir.empty()) {
        logo_picture.write_png(opt.contact_dir + "/morvith_logo.png");
        icon_pictures.write_png(opt.contact_dir + "/favicon.png");
    }
    if (!opt.dump_dir.empty()) {
        write_bytes(opt.dump_dir + "/morvith_logo.gif", logo);
        write_bytes(opt.dump_dir + "/favicon.ico", icon);
        for (std::size_t i = 0; i < responses.size(); ++i)
            write_bytes(opt.dump_dir + "/" + symbol_of(kFiles[i].name) + ".response", responses[i]);
    }
    return 0;
}

} // namespace
} // namespace webgen

int main(int argc, char **argv)
{
    try {
        return webgen::run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "webgen: %s\n", e.what());
        return 1;
    }
}
