#include "app/render_job.h"

namespace dsl {

std::string pathIn(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory == ".") {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

CRenderWorker::CRenderWorker(const std::string& directory)
    : directory(directory), sample(std::make_unique<CSample>()), writer(std::make_unique<CWavWriter>())
{
}

void CRenderWorker::collectProblem(void* job, const char* text)
{
    static_cast<RenderJob*>(job)->problems.emplace_back(text);
}

void CRenderWorker::render(RenderJob& job)
{
    job.problems.clear();
    sample->setMessageHandler(collectProblem, &job);
    // The size keeps a short description from reading past its bytes: they read as zeros.
    sample->load(job.input.data(), job.size);
    sample->render();
    sample->setMessageHandler(nullptr, nullptr);
    job.clipped = sample->mixer.getClippedCount();
}

void CRenderWorker::write(RenderJob& job)
{
    job.written = writer->write(pathIn(directory, job.outputName), sample->getOutput(), sample->getOutputSize());
}

} // namespace dsl
