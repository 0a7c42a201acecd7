# What the shell benchmarks share (sourced): the program copied out of its
# build folder, a free port and the wait until the program answers.

# A dead-end session bus address: without one the toolkit's D-Bus library
# forks to start a bus, and that child can hang the window's creation.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/slateview-bench-bus}

# copy_program BUILD_DIR FOLDER
copy_program() { cp "$1/slateview" "$1/libVXCLIB.so" "$2/"; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# wait_port PORT: until /state answers, 10 s at most.
wait_port() { for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$1/state" && return 0; sleep 0.05; done; return 1; }
