// The product's web pages that the client links to (home page, forum, bug report, account
// registration, forgotten password, user centre): on the stand-in server each is a small page
// of its own saying what the page is and that accounts are managed by the administrator.
#include "HttpService.h"

#include <httplib.h>

#include <string>

namespace tolvaserver {

namespace {

struct ProductPage {
    const char *path;
    const char *title;
    const char *text;
};

const ProductPage pages[] = {
    {"/", "Tolva",
     "This is the Tolva stand-in server. Its web pages stand in for the product's site: "
     "home page, forum and bug reports."},
    {"/usercenter/register_embed.php", "Register an account",
     "Accounts of this server are created by its administrator."},
    {"/usercenter/forgetpwd_embed.php", "Forgotten password",
     "Ask the administrator of this server to set a new password."},
    {"/forum/topic/30/1.html", "Forum", "The stand-in server keeps no forum."},
    {"/user/center/index.html", "User centre",
     "Faces and profiles are changed in the program's own profile window."},
};

std::string pageHtml(const ProductPage &page)
{
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + page.title
           + "</title></head>\n<body><h1>" + page.title + "</h1>\n<p>" + page.text
           + "</p></body></html>\n";
}

// The service matches paths as regular expressions: a dot must match only itself.
std::string exactPath(const char *path)
{
    std::string pattern;
    for (const char *c = path; *c; ++c) {
        if (*c == '.')
            pattern += '\\';
        pattern += *c;
    }
    return pattern;
}

void addRoutes(httplib::Server &http, Server &)
{
    for (const ProductPage &page : pages) {
        const std::string html = pageHtml(page);
        http.Get(exactPath(page.path),
                 [html](const httplib::Request &, httplib::Response &response) {
                     response.set_content(html, "text/html; charset=utf-8");
                 });
    }
}

const HttpRouteRegistration productRoutes(addRoutes);

} // namespace

} // namespace tolvaserver
