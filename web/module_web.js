// What the module "web" of console/web/platform.cpp and the worker that
// answers it (program_worker.js) must agree on, in one place: the imports that
// suspend the module, which wasm-opt's asyncify is told of when the site is
// built (web/CMakeLists.txt reads the list from here), and the numbers that
// pass through the imports. The platform names the same numbers in C++; the
// worker's test (tests/worker_test.mjs) checks that they are these.

// Each gives back a promise when it waits: asyncify unwinds the module there.
export const SUSPENDING_IMPORTS = ['wait_input', 'take_turn'];

// The handles a write names: the terminal, and "output.txt", the first
// descriptor after the standard ones.
export const STANDARD_OUTPUT = 1;
export const OUTPUT_FILE = 3;

// What read_input gives when nothing is typed (0 is the end of input).
export const NOTHING_TYPED = -1;
