/*
 * Defines an integer constant and declares a function that takes no arguments.
 */
#ifndef UMB_CORE_H
#define UMB_CORE_H

#define UMB_CORE_BYTES 32

int umb_core_size(void);

#endif
