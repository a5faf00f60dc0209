"""What a marked example can come to besides running: a fault, or a
machine that cannot run it."""

# How long any one step of an example may take.
DEADLINE_S = 60


class ExampleError(Exception):
    """A marked example that is wrong: its mark, its block, or its run."""


class Skip(Exception):
    """An example this machine cannot run, with the reason."""
