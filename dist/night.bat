@ECHO OFF
REM NIGHT.BAT NODE [P]: the night of one node, for the board's nightly event.
REM It asks the host's duskwork --serve for "duskwork NODE [p]" by writing
REM NIGHTn.REQ in the board's home directory, waits for the answer NIGHTn.ANS
REM (at most 60 minutes, NIGHTWT.COM waiting a second at a time), shows it
REM and removes both files. Without arguments the node comes from NODE.
SET NIGHTN=%1
IF "%NIGHTN%"=="" SET NIGHTN=%NODE%
IF NOT "%NIGHTN%"=="" GOTO ASK
ECHO NIGHT.BAT: which node? Run it as NIGHT.BAT NODE [P], or SET NODE=N first.
GOTO END
:ASK
IF EXIST NIGHTWT.COM GOTO ASKNOW
ECHO NIGHT.BAT: NIGHTWT.COM, its one-second wait, is missing: copy it here
ECHO from the package's examples. Nothing was asked of the host.
GOTO END
:ASKNOW
REM An answer left from a night the node did not wait for goes first.
RESCAN >NUL
IF EXIST NIGHT%NIGHTN%.ANS DEL NIGHT%NIGHTN%.ANS
ECHO %NIGHTN% %2>NIGHT%NIGHTN%.REQ
ECHO Night of node %NIGHTN%: waiting for the host (duskwork --serve) ...
SET NIGHTS=
SET NIGHTM=
:WAIT
REM DOSBox keeps a listing of each directory and sees the host's answer
REM only after a RESCAN (an emulator that does not know the command goes on).
RESCAN >NUL
IF EXIST NIGHT%NIGHTN%.ANS GOTO ANSWER
NIGHTWT
SET NIGHTS=%NIGHTS%s
IF NOT "%NIGHTS%"=="ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss" GOTO WAIT
SET NIGHTS=
SET NIGHTM=%NIGHTM%m
IF NOT "%NIGHTM%"=="mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm" GOTO WAIT
ECHO Night of node %NIGHTN%: no answer from the host after 60 minutes.
ECHO Is duskwork --serve running in the board's home directory?
DEL NIGHT%NIGHTN%.REQ
GOTO END
:ANSWER
TYPE NIGHT%NIGHTN%.ANS
DEL NIGHT%NIGHTN%.REQ
DEL NIGHT%NIGHTN%.ANS
:END
SET NIGHTN=
SET NIGHTS=
SET NIGHTM=
