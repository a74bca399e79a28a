"""Entries on several threads at once (stand-in renderer): the GIL is
released around the library calls, and each entry's frames come out as they
do on one thread alone."""

import threading

import numpy as np

import qx_avatar

FRAMES = 4


def open_entry(samples, pendant):
    return qx_avatar.Entry(model_dir=samples / "model", mesh_dir=samples / "mesh",
                           pendant_dir=samples / "pendants" / pendant)


def render_sequence(samples, pendant, background, start=None):
    images = []
    with open_entry(samples, pendant) as avatar:
        if start is not None:
            start.wait()
        for _ in range(FRAMES):
            frame = avatar.new_frame(*background.shape)
            frame[:] = background
            avatar.render(frame)
            images.append(frame)
    return images


def test_two_entries_on_two_threads_render_as_each_does_alone(samples):
    background = np.random.default_rng(3).integers(0, 256, (144, 256, 4), dtype=np.uint8)
    pendants = ["hat", "glasses"]
    alone = {p: render_sequence(samples, p, background) for p in pendants}

    together, failures = {}, []
    start = threading.Barrier(len(pendants))

    def work(pendant):
        try:
            together[pendant] = render_sequence(samples, pendant, background, start)
        except BaseException as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(p,)) for p in pendants]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for pendant in pendants:
        for frame_alone, frame_together in zip(alone[pendant], together[pendant]):
            np.testing.assert_array_equal(frame_alone, frame_together)
    assert (alone["hat"][0] != alone["glasses"][0]).any()


def test_python_runs_on_while_a_frame_renders(samples):
    # The first frame of an entry creates its renderer and draws a large
    # frame: long enough that a thread holding the GIL throughout would let
    # the loop below run only once it is over.
    inside, done = threading.Event(), threading.Event()
    with open_entry(samples, "hat") as avatar:
        frame = avatar.new_frame(1080, 1920, 4)

        def work():
            inside.set()
            avatar.render(frame)
            done.set()

        worker = threading.Thread(target=work)
        worker.start()
        inside.wait()
        turns = 0
        while not done.is_set():
            turns += 1
        worker.join()
    assert turns > 1000, turns
