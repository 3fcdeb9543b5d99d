// poll() for the command-line program under node. Its files are node's own
// (NODERAWFS), whose streams have no stream operations: they are always
// ready, as a plain file is. The others (the end signal's pipe, the standard
// streams) as emscripten's own poll() takes them. Like that one, it never
// waits.
mergeInto(LibraryManager.library, {
  __syscall_poll__deps: ['$FS', '$SYSCALLS'],
  __syscall_poll: function (fds, nfds, timeout) {
    var nonzero = 0;
    for (var i = 0; i < nfds; i++) {
      var pollfd = fds + {{{ C_STRUCTS.pollfd.__size__ }}} * i;
      var fd = {{{ makeGetValue('pollfd', C_STRUCTS.pollfd.fd, 'i32') }}};
      var events = {{{ makeGetValue('pollfd', C_STRUCTS.pollfd.events, 'i16') }}};
      var mask = {{{ cDefine('POLLNVAL') }}};
      var stream = FS.getStream(fd);
      if (stream) {
        mask = SYSCALLS.DEFAULT_POLLMASK;
        if (stream.stream_ops && stream.stream_ops.poll) mask = stream.stream_ops.poll(stream);
      }
      mask &= events | {{{ cDefine('POLLERR') }}} | {{{ cDefine('POLLHUP') }}};
      if (mask) nonzero++;
      {{{ makeSetValue('pollfd', C_STRUCTS.pollfd.revents, 'mask', 'i16') }}};
    }
    return nonzero;
  },
});
