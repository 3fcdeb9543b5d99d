// A pseudo-terminal that stands for the user's: its slave end is handed to
// the program (as standard input, output or error), the master end is the
// user's side.
#pragma once

#include <termios.h>

#include <string>

namespace zdemo::testing {

class Pseudo_Terminal {
public:
    Pseudo_Terminal();
    ~Pseudo_Terminal();
    Pseudo_Terminal(const Pseudo_Terminal&) = delete;
    Pseudo_Terminal& operator=(const Pseudo_Terminal&) = delete;

    // Whether both ends opened.
    bool Open() const { return master_ >= 0 && slave_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    // The slave end's mode; false without a terminal.
    bool Mode(termios* mode) const;
    // Turns the output processing off, so that the master end reads the
    // bytes exactly as the program wrote them.
    bool Raw_Output();
    // The user's side hangs up.
    void Close_Master();
    void Close_Slave();
    // What arrives at the master end until nothing more comes for a moment.
    std::string Read_Until_Quiet();
    // Everything that arrives at the master end until the program has closed
    // the slave end's last copy (this side's own must be closed first).
    std::string Read_Until_Hung_Up();

private:
    int master_ = -1;
    int slave_ = -1;
};

}  // namespace zdemo::testing
