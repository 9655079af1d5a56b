# Moves the module's own stack pointer, so that the loader can borrow a return area on the
# module's stack. C++ cannot reach the linker's __stack_pointer global, so this one is assembly.
    .globaltype __stack_pointer, i32

    .text
    .globl stack_adjust
    .export_name stack_adjust, stack_adjust
    .type stack_adjust,@function
stack_adjust:
    .functype stack_adjust (i32) -> (i32)
    global.get __stack_pointer
    local.get 0
    i32.add
    global.set __stack_pointer
    global.get __stack_pointer
    end_function
