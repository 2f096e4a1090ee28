/* A stand-in VST3 module for the library check: its entry point alone, and whatever one fault
   of a real build looks like, chosen by the macro it is compiled with. */
#include <stddef.h>

#if defined(LUMO_FIXTURE_USES_JPEG)
#include <stdio.h>
#include <jpeglib.h>
#elif defined(LUMO_FIXTURE_USES_ARC4RANDOM)
#include <stdlib.h>
#endif

void *GetPluginFactory(void)
{
#if defined(LUMO_FIXTURE_USES_JPEG)
    static struct jpeg_error_mgr errors;
    return jpeg_std_error(&errors);
#elif defined(LUMO_FIXTURE_USES_ARC4RANDOM)
    /* New in glibc 2.36 (Debian 12), absent from Ubuntu 22.04's 2.35. */
    return (void *) (size_t) arc4random();
#else
    return NULL;
#endif
}
