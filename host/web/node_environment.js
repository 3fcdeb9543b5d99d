// The command-line program under node sees node's environment (ZDEMO_PROFILE,
// SDL's variables), as a native program sees its own, and its standard
// streams are terminals only where node's are (node's file system takes
// all three for terminals: the console's NUL cells would become blanks in a
// file, as on a terminal).
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
Module["onRuntimeInitialized"] = function () {
  var tty = require("tty");
  for (var fd = 0; fd < 3; fd++) {
    if (FS.streams[fd]) FS.streams[fd].tty = tty.isatty(fd);
  }
};
