#pragma once
// Mount lines and the drive map the emulator makes of them: read by the
// configuration reader's tests, and fed to the emulator itself by the
// emulator test, so that the two cannot drift apart.
//
// In a text, every "$" stands for the root of a scratch tree holding the
// directories bbs, "my bbs", cd and conf; "~" is that root too. A map lists
// each drive as "C=@/bbs", "@" the tree's root, then " ro" when the drive is
// read-only for us and " nocachedir" when the line asks DOSBox-X to keep no
// listing.

namespace qt {

struct MountLines {
  const char* what;
  const char* text;
  const char* map;
};

inline constexpr MountLines kMountLines[] = {
    {"plain", "[autoexec]\nmount c $/bbs\n", "C=@/bbs"},
    {"section name in any case, blanks around the line", "  [AutoExec]  # board\nmount c $/bbs\n", "C=@/bbs"},
    {"quoted path with a space", "[autoexec]\nmount c \"$/my bbs\"\n", "C=@/my bbs"},
    {"the emulator's own mount in each spelling",
     "[autoexec]\nMOUNT C: $/bbs\nZ:\\MOUNT.COM d $/cd\n@mount.com E \"$/my bbs\"\nz:mount f $/bbs\n@\tZ:\\mount g $/cd\n",
     "C=@/bbs;D=@/cd;E=@/my bbs;F=@/bbs;G=@/cd"},
    {"a program of another name or on another drive mounts nothing",
     "[autoexec]\nmount.exe c $/bbs\nX:\\DOS\\MOUNT.COM d $/bbs\nC:\\MOUNT e $/bbs\nmount. e $/bbs\n"
     "mount.com. e $/bbs\n@@mount e $/bbs\nmount c $/cd\n",
     "C=@/cd"},
    {"a Z: path that comes to the root's MOUNT",
     "[autoexec]\nZ:\\\\MOUNT c $/bbs\nZ:\\.\\MOUNT d $/cd\nz:\\sub\\..\\Mount.Com e $/cd\n",
     "C=@/bbs;D=@/cd;E=@/cd"},
    {"-t cdrom and -ro are read-only, options after the path",
     "[autoexec]\nmount -t dir -freesize 1024 c $/bbs -label BBS -NOCACHEDIR\nmount d $/cd -t cdrom\n"
     "mount e \"$/my bbs\" -ro -nocachedir\n",
     "C=@/bbs nocachedir;D=@/cd ro;E=@/my bbs ro nocachedir"},
    {"-u unmounts, and the letter may be mounted anew",
     "[autoexec]\nmount c $/cd\nmount d $/cd\nmount -u c\nmount c $/bbs\nmount -u x\n", "D=@/cd;C=@/bbs"},
    {"comments, labels and other sections",
     "[dosbox]\nmount c relative\n[autoexec]\n# mount c relative\n% mount c relative\n\n  rem mount c relative\n"
     ":: mount c relative\n:start\n@echo off\nmount c $/bbs\nc:\ncd \\bbs\n[serial]\nmount d relative\n",
     "C=@/bbs"},
    {"a known section with words after its bracket ends [autoexec]",
     "[autoexec]\nmount c $/bbs\n[sdl] screen\nmount d $/cd\n[autoexec]\nmount e $/cd\n", "C=@/bbs;E=@/cd"},
    {"a header without its bracket is no header",
     "[autoexec]\nmount c $/bbs\n[cpu\nmount d $/cd\n", "C=@/bbs;D=@/cd"},
    {"an unknown section with no mount below it changes nothing",
     "[autoexec]\nmount c $/bbs\n[mouse]\nmouse_capture=onclick\n", "C=@/bbs"},
    {"the same letter twice: the first stays", "[autoexec]\nmount c $/bbs\nmount c $/cd\n", "C=@/bbs"},
    {"~ and ~/ are HOME", "[autoexec]\nmount c ~\nmount d ~/cd\n", "C=@;D=@/cd"},
    {"a tab, vertical tab or form feed is no separator: those lines mount nothing",
     "[autoexec]\nmount\td $/bbs\nmount d\t$/bbs\nmount\vd $/bbs\nmount -u\td\nmount d $/cd\n", "D=@/cd"},
    {"other control characters than a tab are left out of the line",
     "[autoexec]\nmount c $/b\vb\fs\nmo\x01unt d $/c\rd\x02\n", "C=@/bbs;D=@/cd"},
    {"a tab around the whole line is trimmed", "[autoexec]\n\tmount c $/bbs\t\n", "C=@/bbs"},
    {"if, goto and call after the last mount change nothing",
     "[autoexec]\nmount c $/bbs\nif exist c:\\bbs\\x goto run\ncall c:\\start.bat\n:run\nexit\n", "C=@/bbs"},
    {"a redirection from or to NUL is the shell's: the mount runs",
     "[autoexec]\nmount c $/bbs > nul\nmount d $/cd>NUL:\n@mount>nul e \"$/my bbs\">>nul\nmount f $/cd <nul\n"
     "mount g $/bbs >nul\n",
     "C=@/bbs;D=@/cd;E=@/my bbs;F=@/cd;G=@/bbs"},
    {"Z: is the emulator's own drive: it is neither unmounted nor mounted anew",
     "[autoexec]\nmount -u z\nmount z $/bbs\nmount Z: $/cd\nmount c $/cd\n", "C=@/cd"},
    {"no [autoexec] section", "[dosbox]\nmachine=svga_s3\n", ""},
    {"mount alone lists, mount with a letter only mounts nothing", "[autoexec]\nmount\nmount c\n", ""},
};

}  // namespace qt
