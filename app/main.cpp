// The program: everything it is given is the site root it was built for.
#include "start.h"

#ifndef ORVANDO_SITE_ROOT
#error "ORVANDO_SITE_ROOT must name the site root"
#endif

int main() { return orvando::RunProgram(ORVANDO_SITE_ROOT); }
