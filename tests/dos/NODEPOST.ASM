; NODEPOST.COM: a node posting a message, as the board does it, for the tests
; that run it under the emulator beside a night.
;
; It opens MSGS\GENERAL.BRD and MSGS\GENERAL.MIX of the current drive's \BBS
; for reading and writing, creates \OPENED.TXT to say that it holds them,
; waits about five seconds, then appends one message: its header and its
; text (one line, "POSTED BY NODEPOST") at the end of the .BRD and its
; index entry at the end of the .MIX. It closes both files and creates
; \POSTED.TXT. Any failed call ends it with exit code 1 and no \POSTED.TXT.
;
; nasm -f bin -o NODEPOST.COM NODEPOST.ASM

        cpu     8086
        org     100h

HEADER_SIZE     equ 333
ENTRY_SIZE      equ 26
TEXT_SIZE       equ text_end - text

start:
        mov     dx, brd_name
        call    open_rw
        mov     [brd_handle], ax
        mov     dx, mix_name
        call    open_rw
        mov     [mix_handle], ax
        mov     dx, opened_name
        call    make_flag

        ; about five seconds of clock ticks (18.2 a second)
        mov     ah, 0
        int     1Ah
        mov     [start_tick], dx
wait_ticks:
        mov     ah, 0
        int     1Ah
        sub     dx, [start_tick]
        cmp     dx, 91
        jb      wait_ticks

        ; the header goes at the end of the .BRD: its position is the
        ; entry's HeaderPos, and the text follows the header
        mov     bx, [brd_handle]
        call    seek_end
        mov     [entry + 2], ax
        mov     [entry + 4], dx
        add     ax, HEADER_SIZE
        adc     dx, 0
        mov     [header + 4], ax
        mov     [header + 6], dx
        ; the message number: one more than the entries of the .MIX
        mov     bx, [mix_handle]
        call    seek_end
        mov     cx, ENTRY_SIZE
        div     cx
        inc     ax
        mov     [entry + 6], ax

        mov     bx, [brd_handle]
        mov     dx, header
        mov     cx, HEADER_SIZE + TEXT_SIZE
        call    write_all
        mov     bx, [mix_handle]
        mov     dx, entry
        mov     cx, ENTRY_SIZE
        call    write_all

        mov     bx, [brd_handle]
        call    close_handle
        mov     bx, [mix_handle]
        call    close_handle
        mov     dx, posted_name
        call    make_flag
        mov     ax, 4C00h
        int     21h

open_rw:
        mov     ax, 3D02h
        int     21h
        jc      fail
        ret

seek_end:                       ; BX handle -> DX:AX size
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      fail
        ret

write_all:                      ; BX handle, DX buffer, CX bytes
        push    cx
        mov     ah, 40h
        int     21h
        pop     cx
        jc      fail
        cmp     ax, cx
        jne     fail
        ret

close_handle:
        mov     ah, 3Eh
        int     21h
        jc      fail
        ret

make_flag:                      ; DX name: created empty and closed
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      fail
        mov     bx, ax
        call    close_handle
        ret

fail:
        mov     ax, 4C01h
        int     21h

brd_name        db      "\BBS\MSGS\GENERAL.BRD", 0
mix_name        db      "\BBS\MSGS\GENERAL.MIX", 0
opened_name     db      "\OPENED.TXT", 0
posted_name     db      "\POSTED.TXT", 0
brd_handle      dw      0
mix_handle      dw      0
start_tick      dw      0

; the header: TextPos at 4 and TextLength at 8, the rest zero
header:
        times 4 db 0
        dd      0
        dd      TEXT_SIZE
        times HEADER_SIZE - 12 db 0
text:
        db      0FFh, line_end - line
line:
        db      "POSTED BY NODEPOST"
line_end:
text_end:

; the entry: HeaderPos at 2, MessageId at 6, flags at 21 (active)
entry:
        times 2 db 0
        dd      0
        dd      0
        dd      0
        times 7 db 0
        db      1
        dw      0FFFFh
        times 2 db 0
