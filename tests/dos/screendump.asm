; SCREEN.COM [FILE]: writes what the 80 x 25 text screen shows to FILE
; (SCREEN.TXT when none is given) in the current directory, a line a row
; (the characters only, trailing blanks kept), so that a test sees what a
; batch file showed.
        cpu     8086
        org     100h

        mov     si, 81h                 ; the command tail, ended by CR
        mov     di, name
skip:   lodsb
        cmp     al, ' '
        je      skip
take:   cmp     al, ' '
        jbe     named                   ; CR, or the end of the first word
        stosb
        lodsb
        jmp     take
named:  cmp     di, name
        jne     ended
        mov     si, default_name        ; no name given: SCREEN.TXT
        mov     cx, default_name_end - default_name
        mov     di, name
        rep     movsb
ended:  mov     byte [di], 0

        push    ds
        pop     es
        mov     ax, 0B800h
        mov     ds, ax
        xor     si, si
        mov     di, buffer
        mov     dx, 25
row:    mov     cx, 80
char:   lodsw                           ; character and its colour
        stosb
        loop    char
        mov     ax, 0A0Dh               ; CR LF
        stosw
        dec     dx
        jnz     row
        push    es
        pop     ds
        mov     ah, 3Ch                 ; create the file
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      fail
        mov     bx, ax
        mov     ah, 40h                 ; write the rows
        mov     cx, 25 * 82
        mov     dx, buffer
        int     21h
        mov     ah, 3Eh                 ; close
        int     21h
        mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

default_name    db      "SCREEN.TXT"
default_name_end:
name    times   80 db 0
buffer:
