// The program-wide values that the window libraries read as well as the shell: the
// application's title and the pages of the configured server's web service. The program
// start fills them before any window exists.
#pragma once

#include <QString>

// The application's title; also the name of its autostart entry.
extern QString ApplicationTitle;

// Pages of the configured server's web service.
extern QString URL_Register;
extern QString URL_ForgetPWD;
extern QString URL_ProductHome;
extern QString URL_ForumTopic;
extern QString URL_UserCenter;
extern QString URL_HomePage;
extern QString URL_BBS;
extern QString URL_BugReport;

// A page above as it is opened now. The pages are made before any sign-in, on the default web
// port; a sign-in names the server's own web port, and from then on every page is opened on
// it. Every opener of a page above goes through here.
QString ServerWebPage(const QString &APage);
