// What zem_begin needs of the memory module.
#pragma once

// Makes a failing operator new end the run as a failing zem_memory does:
// the message, then exit status 1, never an uncaught std::bad_alloc.
void zem_install_new_handler();
