/* The window module's bytes (cmake/OrvoWindowModule.cmake names the file),
   in the program's read-only data: mapped from the program's file like the
   rest of it, and read only in window mode. */
	.section .rodata.orvo_window_module,"a",@progbits
	.balign 4096
	.globl orvo_window_module_start
	.hidden orvo_window_module_start
orvo_window_module_start:
	.incbin ORVO_WINDOW_MODULE_FILE
	.globl orvo_window_module_end
	.hidden orvo_window_module_end
orvo_window_module_end:
	.section .note.GNU-stack,"",@progbits
