#include "dialogwizard/ProgramPages.h"

QString ApplicationTitle;
QString URL_Register;
QString URL_ForgetPWD;
QString URL_ProductHome;
QString URL_ForumTopic;
QString URL_UserCenter;
QString URL_HomePage;
QString URL_BBS;
QString URL_BugReport;
