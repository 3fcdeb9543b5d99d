// The command-line program under node sees node's environment (ZDEMO_PROFILE,
// SDL's variables), as a native program sees its own.
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
