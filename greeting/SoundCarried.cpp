// The sound module's bytes (SoundModule.cpp, built and stripped), read only.
asm(".pushsection .rodata\n"
    ".balign 64\n"
    ".globl vlx_sound_module\n"
    ".hidden vlx_sound_module\n"
    "vlx_sound_module:\n"
    ".incbin \"" VLX_SOUND_MODULE_FILE "\"\n"
    ".globl vlx_sound_module_end\n"
    ".hidden vlx_sound_module_end\n"
    "vlx_sound_module_end:\n"
    ".popsection\n");
