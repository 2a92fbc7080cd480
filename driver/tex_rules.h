// SPDX-License-Identifier: MIT
// TeX's own rules for the files a TeX run may read and write, from kpathsea
// and the TeX configuration that the run which started this program reads.
#pragma once

// Reads the configuration as the TeX run does: the program name is the
// run's (the environment's "progname", which TeX sets for the commands it
// runs), else argv0's, so that openin_any.NAME and the like apply alike.
// Before the calls below.
void start_tex_rules(const char *argv0);

// nullptr if TeX may read the file name (openin_any), else why not, as a
// phrase for a message: "an absolute name, which TeX may not read
// (openin_any = p)".
const char *refuse_reading(const char *name);

// The same for writing (openout_any, and TEXMFOUTPUT under it).
const char *refuse_writing(const char *name);
