#pragma once

// vantrell-deploy --verify-only: the check of a folder (check/verify.h) on
// the command line's input.

#include "verify.h"

struct DeployOptions;
// Checks the input as a deployment does (2 for bad input), then the folder
// of the program.
int verifyOnly(const DeployOptions &options, const VerifyOutput &output);
