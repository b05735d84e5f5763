; NIGHTWT.COM: waits one second and returns, for night.bat's wait for the
; host's answer (a DOS batch file has no wait of its own). It counts 18
; ticks of the BIOS clock in the BIOS data area and halts between ticks,
; so that the emulator idles meanwhile. Assemble: nasm -f bin -o NIGHTWT.COM nightwt.asm
        cpu     8086
        org     100h

        mov     ax, 40h
        mov     es, ax
        mov     bx, [es:6Ch]            ; ticks since midnight, low word
again:  sti
        hlt                             ; until the next interrupt (the tick)
        mov     ax, [es:6Ch]
        sub     ax, bx                  ; wraps harmlessly at midnight
        cmp     ax, 18
        jb      again
        mov     ax, 4C00h               ; exit code 0
        int     21h
