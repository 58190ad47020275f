// What zem_begin needs of the memory module.
#pragma once

// Makes a failing operator new hand its message to the memory failure
// handler, as a failing zem_memory does, rather than throw std::bad_alloc.
void zem_install_new_handler();
